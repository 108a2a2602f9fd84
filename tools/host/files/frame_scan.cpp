// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/frame_scan.h"

#include <algorithm>
#include <vector>

#include "files/frame_header.h"

namespace host {
namespace {

// Bytes read at once; a window also holds the largest frame behind its last position and the
// header after that.
constexpr std::int64_t kBlockBytes = 64 * 1024;
constexpr std::int64_t kWindowBytes = kBlockBytes + 2 * 2881 + 4;

}  // namespace

FrameCount countFrames(InputFile& file, std::int64_t begin, std::int64_t end, int layer,
                       std::uint32_t sampleRate) {
  FrameCount count;
  std::vector<std::uint8_t> window;
  std::int64_t windowStart = begin;
  // The header at file offset `at` when it lies within the window (refilled as needed).
  const auto headerAt = [&](std::int64_t at) -> std::optional<FrameHeader> {
    if (at < begin || at + 4 > end) return std::nullopt;
    if (at < windowStart || at + 4 > windowStart + static_cast<std::int64_t>(window.size())) {
      windowStart = at;
      window.resize(static_cast<std::size_t>(std::min(end - at, kWindowBytes)));
      file.seek(at);
      window.resize(file.read(window.data(), window.size()));
      if (window.size() < 4) return std::nullopt;
    }
    const auto h = parseFrameHeader(window.data() + (at - windowStart));
    if (!h || h->layer != layer || h->sampleRate != sampleRate) return std::nullopt;
    return h;
  };

  std::int64_t at = begin;
  bool inStep = true;  // `at` lies right behind a counted frame (or at the start)
  while (at + 4 <= end) {
    const auto h = headerAt(at);
    const std::int64_t next = h ? at + static_cast<std::int64_t>(h->frameBytes) : 0;
    const bool whole = h && next <= end;
    if (whole && (inStep || next == end || headerAt(next))) {
      ++count.frames;
      count.bytes += static_cast<std::int64_t>(h->frameBytes);
      at = next;
      inStep = true;
    } else {
      ++at;
      inStep = false;
    }
  }
  return count;
}

}  // namespace host
