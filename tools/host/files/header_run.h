// SPDX-License-Identifier: GPL-2.0-or-later
// The check that a file really holds MPEG audio: a run of frame headers, each where the one
// before it says the next frame starts, agreeing on version, layer and sample rate. One header
// alone proves little (random bytes hold a plausible one every few kilobytes); three in a row at
// the right distances are no coincidence.
#ifndef MPADEC_HOST_FILES_HEADER_RUN_H
#define MPADEC_HOST_FILES_HEADER_RUN_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "files/frame_header.h"
#include "files/input_file.h"

namespace host {

// Headers in a row that make a chain.
constexpr int kRunFrames = 3;
// Largest free-format frame searched for: libmad takes free-format layer III up to 640 kbit/s,
// 5760 bytes a frame at 8 kHz.
constexpr std::size_t kMaxFreeFrameBytes = 8192;

struct HeaderRun {
  std::int64_t offset = 0;     // file offset of the chain's first header
  FrameHeader first;           // that header
  std::size_t firstBytes = 0;  // the first frame's size (measured for free format)
};

// Finds the first chain in bytes [begin, end) of `file` whose first header starts before
// begin + searchBytes and has the given layer and sample rate (0: any). A chain is kRunFrames
// headers in a row, or fewer when the stream ends right after the last of their frames: two,
// anywhere, or one frame that starts at `begin` (a file of a single frame). A free-format
// frame's size is the distance to the next header of the same kind within kMaxFreeFrameBytes.
std::optional<HeaderRun> findHeaderRun(InputFile& file, std::int64_t begin, std::int64_t end,
                                       std::int64_t searchBytes, int layer,
                                       std::uint32_t sampleRate);

// The same on bytes in memory; offsets are relative to `data`, which starts the stream.
std::optional<HeaderRun> findHeaderRun(const std::uint8_t* data, std::size_t size,
                                       std::size_t searchBytes, int layer,
                                       std::uint32_t sampleRate);

}  // namespace host

#endif  // MPADEC_HOST_FILES_HEADER_RUN_H
