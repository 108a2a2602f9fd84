// SPDX-License-Identifier: GPL-2.0-or-later
// MPEG audio frame headers as the host needs them: to find the information frame in front of
// the audio and to land a seek on a frame boundary. Decoding stays with the plug-in.
#ifndef MPADEC_HOST_FRAME_HEADER_H
#define MPADEC_HOST_FRAME_HEADER_H

#include <cstddef>
#include <cstdint>
#include <optional>

namespace host {

// The MPEG version a header names: MPEG-1, its lower sample rates (MPEG-2) and the lower still
// of MPEG-2.5.
enum class MpegVersion { kMpeg1, kMpeg2, kMpeg25 };

// The channel mode a header names: two independent channels, joint stereo (mid/side or
// intensity stereo, chosen frame by frame), two unrelated channels (two languages), or one.
enum class ChannelMode { kStereo, kJointStereo, kDualChannel, kMono };

struct FrameHeader {
  MpegVersion version = MpegVersion::kMpeg1;
  int layer = 0;  // 1, 2 or 3
  bool crc = false;
  std::uint32_t bitRate = 0;  // bits per second
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  ChannelMode mode = ChannelMode::kStereo;
  int samplesPerFrame = 0;  // per channel
  std::size_t frameBytes = 0;
  std::size_t sideInfoBytes = 0;  // layer III only
  bool freeFormat = false;        // bit-rate index 0: the rate is the stream's, not the header's
  std::size_t paddingBytes = 0;   // the padding slot this frame has: 0, or 1 (4 in layer I)
};

// The header in the four bytes at `p`; nothing for anything else, free format included (its
// frame size cannot be told from the header).
std::optional<FrameHeader> parseFrameHeader(const std::uint8_t* p);
// The same, with free format accepted at `freeBitRate` bits per second (as measured by
// measureFreeBitRate); without a rate (0) free format is rejected as above.
std::optional<FrameHeader> parseFrameHeader(const std::uint8_t* p, std::uint32_t freeBitRate);
// Any header, free format included with bitRate and frameBytes 0.
std::optional<FrameHeader> parseAnyFrameHeader(const std::uint8_t* p);

// The bit rate of the free-format frame whose header is at `data[at]`, measured as libmad
// measures it: from the distance to the next sync word that starts a header of the same layer
// and sample rate, rounded down to whole kbit/s. 0 when none lies in `size` bytes.
std::uint32_t measureFreeBitRate(const std::uint8_t* data, std::size_t size, std::size_t at);

}  // namespace host

#endif  // MPADEC_HOST_FRAME_HEADER_H
