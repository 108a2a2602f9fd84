// SPDX-License-Identifier: GPL-2.0-or-later
// The decoding loop: one decoder instance for a probed stream, fed the file in chunks, each
// push followed by Decode calls until the decoder has nothing more to hand out.
#ifndef MPADEC_HOST_DECODE_SESSION_H
#define MPADEC_HOST_DECODE_SESSION_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "files/input_file.h"
#include "plugin/records.h"
#include "session/probe.h"

namespace host {

enum class TimeStamps {
  kNone,   // every chunk carries "no time"
  kMedia,  // every chunk carries its start time, from its offset and the detected bit rate
};

// Zero bytes pushed after the last chunk. libmad decodes a frame only when at least this many
// bytes follow it, so without them the stream's last frame would never come out.
constexpr std::size_t kTrailingZeroBytes = 8;

struct DecodeOptions {
  std::size_t chunkSize = 4096;
  TimeStamps timeStamps = TimeStamps::kMedia;
  // Media time to start from, in 100-ns units; kNoTime (or 0) plays from the start.
  std::int64_t startTime = kNoTime;
};

struct DecodeStats {
  std::int64_t inputBytes = 0;       // bytes of the file pushed
  std::int64_t outputs = 0;          // output samples handed out
  std::int64_t pcmBytes = 0;         // PCM bytes handed out
  bool timeStampsDropped = false;    // media time stamps asked for, but the bit rate is unknown
  bool seeked = false;               // decoding started at startOffset, not the stream's start
  std::int64_t startOffset = 0;      // file offset of the first byte pushed
  std::int64_t startTime = kNoTime;  // its media time
};

// Called with each output sample as Decode returns it; the record is the decoder's and is
// valid only during the call.
using OutputHandler = std::function<void(const OutputSample&)>;
// Called after each chunk with the bytes pushed so far and the stream's size.
using ProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;

// Start time of the byte at `offset` of a stream of `bitRate` bits per second, in 100-ns
// units; kNoTime when the bit rate is 0.
std::int64_t mediaTimeOfOffset(std::int64_t offset, std::uint32_t bitRate);

// Decodes the stream of `file` (the byte range that probing found) with the decoder of
// `probe.row`. With a start time it seeks as a player does: the decoder is reset, then fed from
// the frame boundary nearest behind the time's byte position, stamped with that position's
// time. Throws HostError naming the file when the decoder cannot be created, refuses input or
// hands out a malformed output sample, or when a seek is asked for in a stream of unknown bit
// rate.
DecodeStats decodeStream(const ProbeResult& probe, InputFile& file, const DecodeOptions& options,
                         const OutputHandler& onOutput, const ProgressHandler& onProgress);

}  // namespace host

#endif  // MPADEC_HOST_DECODE_SESSION_H
