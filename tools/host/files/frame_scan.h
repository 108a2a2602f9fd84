// SPDX-License-Identifier: GPL-2.0-or-later
// Counting the frames a stream really holds, by walking its frame headers: what the host falls
// back to when an information frame's count cannot be true of the file.
#ifndef MPADEC_HOST_FRAME_SCAN_H
#define MPADEC_HOST_FRAME_SCAN_H

#include <cstdint>

#include "files/input_file.h"

namespace host {

struct FrameCount {
  std::uint32_t frames = 0;
  std::int64_t bytes = 0;  // of the frames counted
};

// The whole frames of the given layer and sample rate in bytes [begin, end) of `file`, walked
// header to header. Past bytes that hold no such header it moves on byte by byte, and there
// takes a header only when the next frame's header follows it (or the stream ends with it).
FrameCount countFrames(InputFile& file, std::int64_t begin, std::int64_t end, int layer,
                       std::uint32_t sampleRate);

}  // namespace host

#endif  // MPADEC_HOST_FRAME_SCAN_H
