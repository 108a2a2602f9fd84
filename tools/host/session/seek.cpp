// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/seek.h"

#include <algorithm>
#include <vector>

#include "files/frame_header.h"

namespace host {
namespace {

bool matches(const std::uint8_t* p, int layer, std::uint32_t sampleRate, FrameHeader* out) {
  const auto header = parseFrameHeader(p);
  if (!header || header->layer != layer || header->sampleRate != sampleRate) return false;
  if (out != nullptr) *out = *header;
  return true;
}

}  // namespace

std::int64_t nextFrameBoundary(InputFile& file, std::int64_t from, std::int64_t end, int layer,
                               std::uint32_t sampleRate) {
  if (from >= end) return from;
  // The window holds the search range and the largest frame behind it, to check its successor.
  const std::size_t window =
      static_cast<std::size_t>(std::min<std::int64_t>(end - from, kSeekSearchBytes + 2 * 1441 + 4));
  std::vector<std::uint8_t> bytes(window);
  file.seek(from);
  bytes.resize(file.read(bytes.data(), bytes.size()));
  const std::size_t size = bytes.size();
  for (std::size_t i = 0; i + 4 <= size && i < kSeekSearchBytes; ++i) {
    FrameHeader header;
    if (!matches(bytes.data() + i, layer, sampleRate, &header)) continue;
    const std::size_t next = i + header.frameBytes;
    const bool streamEndsThere = from + static_cast<std::int64_t>(next) == end;
    if (streamEndsThere ||
        (next + 4 <= size && matches(bytes.data() + next, layer, sampleRate, nullptr))) {
      return from + static_cast<std::int64_t>(i);
    }
  }
  return from;
}

SeekTarget seekTarget(InputFile& file, const Timeline& timeline, std::int64_t time,
                      std::int64_t audioBegin, std::int64_t end, int layer,
                      std::uint32_t sampleRate) {
  SeekTarget target;
  const std::int64_t estimate = std::max(timeline.offsetOfTime(time), audioBegin);
  target.offset = nextFrameBoundary(file, estimate, end, layer, sampleRate);
  target.time = timeline.timeOfOffset(target.offset);
  return target;
}

}  // namespace host
