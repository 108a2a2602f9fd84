// SPDX-License-Identifier: GPL-2.0-or-later
// The information frame that encoders put in front of layer III audio: a Xing ("Xing" for
// variable, "Info" for constant bit rate) or VBRI header in an otherwise silent frame, often
// followed by a LAME tag with the encoder delay and padding. It carries no audio: the plug-in
// decodes it like any frame, to one frame of silence, which the host drops.
#ifndef MPADEC_HOST_INFO_FRAME_H
#define MPADEC_HOST_INFO_FRAME_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/frame_header.h"
#include "files/tag_text.h"

namespace host {

enum class InfoKind { kXing, kInfo, kVbri };

struct InfoFrame {
  InfoKind kind = InfoKind::kXing;
  FrameHeader header;                   // the information frame's own header
  std::optional<std::uint32_t> frames;  // audio frames behind the information frame (0: none)
  std::optional<std::uint32_t> bytes;   // bytes of the stream, the information frame included
  std::vector<std::uint8_t> toc;        // Xing table of contents: 100 entries, or none
  bool lame = false;                    // a LAME tag follows the Xing header
  std::string encoder;                  // its encoder string, "LAME3.100"
  int encoderDelay = 0;                 // samples per channel the encoder put in front
  int padding = 0;                      // samples per channel it added at the end
  ReplayGain replayGain;                // the LAME tag's track and album gain, track peak
};

// The decoder's own delay, in samples per channel: libmad's output lags its input by this much
// (the synthesis filter bank), so it comes on top of the encoder delay when trimming.
constexpr int kDecoderDelay = 529;

// `size` bytes at the start of the stream: the information frame found there, if any.
std::optional<InfoFrame> parseInfoFrame(const std::uint8_t* data, std::size_t size);

// Whether the frame count can be true of a stream of `streamBytes` bytes (the information frame
// included): the audio frames' average size must lie between the smallest and the largest frame
// of the information frame's version and sample rate. A count of 0, or one that a truncated,
// joined or rewritten file no longer matches, is not believed; nor is any count when
// `streamBytes` is not positive.
bool frameCountFits(const InfoFrame& info, std::int64_t streamBytes);

// True for Xing and VBRI frames, false for "Info" (constant bit rate).
bool isVariableBitRate(const InfoFrame& info);
// Seconds of audio behind the information frame; 0 when the frame count is missing.
double infoSeconds(const InfoFrame& info);
// The average bit rate of the audio frames in bits per second: their bytes (from the header's
// byte count, else `streamBytes`) over their duration. 0 when the frame count is missing or does
// not fit `streamBytes` (frameCountFits).
std::uint32_t averageBitRate(const InfoFrame& info, std::int64_t streamBytes);

}  // namespace host

#endif  // MPADEC_HOST_INFO_FRAME_H
