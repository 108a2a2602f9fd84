// SPDX-License-Identifier: GPL-2.0-or-later
// Seeking as a player does: the byte position for a time from the stream's timeline (the Xing
// table of contents, or the bit rate), moved forward to the next frame boundary so that the
// decoder starts on a frame header rather than in the middle of one.
#ifndef MPADEC_HOST_SEEK_H
#define MPADEC_HOST_SEEK_H

#include <cstddef>
#include <cstdint>

#include "files/input_file.h"
#include "session/timeline.h"

namespace host {

// Bytes searched for a frame boundary behind the estimated position.
constexpr std::size_t kSeekSearchBytes = 64 * 1024;

struct SeekTarget {
  std::int64_t offset = 0;  // file offset to push from
  std::int64_t time = 0;    // its media time, in 100-ns units
};

// The first frame header at or behind `from`, before `end`, of the given layer and sample
// rate, whose successor (when the stream goes on) is such a header too: two in a row are
// rarely a coincidence of audio data. `from` itself when none lies within kSeekSearchBytes.
std::int64_t nextFrameBoundary(InputFile& file, std::int64_t from, std::int64_t end, int layer,
                               std::uint32_t sampleRate);

// Where to push from to play from `time` (100-ns units, not negative). Never before
// `audioBegin`, the first audio frame behind any information frame.
SeekTarget seekTarget(InputFile& file, const Timeline& timeline, std::int64_t time,
                      std::int64_t audioBegin, std::int64_t end, int layer,
                      std::uint32_t sampleRate);

}  // namespace host

#endif  // MPADEC_HOST_SEEK_H
