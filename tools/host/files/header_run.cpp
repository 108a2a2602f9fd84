// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/header_run.h"

#include <algorithm>
#include <vector>

namespace host {
namespace {

constexpr std::size_t kHeaderBytes = 4;

bool sameKind(const FrameHeader& a, const FrameHeader& b) {
  return a.version == b.version && a.layer == b.layer && a.sampleRate == b.sampleRate &&
         a.freeFormat == b.freeFormat;
}

// `*short` is set when a look goes beyond the bytes given: with more of them, it might find
// more.
std::optional<FrameHeader> headerAt(const std::uint8_t* data, std::size_t size, std::size_t at,
                                    bool* short_) {
  if (at + kHeaderBytes > size) {
    *short_ = true;
    return std::nullopt;
  }
  return parseAnyFrameHeader(data + at);
}

// The size without its padding slot of the free-format frame at `at`: the distance to the next
// header of the same kind, less this frame's padding. 0 when there is none.
std::size_t freeFrameBase(const std::uint8_t* data, std::size_t size, std::size_t at,
                          const FrameHeader& header, bool* short_) {
  const std::size_t limit = std::min(size, at + kMaxFreeFrameBytes + 1);
  if (limit < at + kMaxFreeFrameBytes + 1) *short_ = true;
  for (std::size_t next = at + kHeaderBytes + header.sideInfoBytes + 1; next < limit; ++next) {
    const std::optional<FrameHeader> candidate = headerAt(data, size, next, short_);
    if (candidate && sameKind(*candidate, header)) return next - at - header.paddingBytes;
  }
  return 0;
}

// How many headers of the chain starting at `at` hold (up to kRunFrames), and whether the
// stream ends right after the last frame counted.
struct ChainRun {
  int frames = 0;
  bool endsStream = false;
  std::size_t firstBytes = 0;
};

ChainRun followChain(const std::uint8_t* data, std::size_t size, bool sizeIsEnd, std::size_t at,
                     const FrameHeader& first, bool* short_) {
  ChainRun run;
  std::size_t freeBase = 0;
  if (first.freeFormat) {
    freeBase = freeFrameBase(data, size, at, first, short_);
    if (freeBase == 0) {
      // No second header: the frame may still be the whole stream, up to its end.
      return run;
    }
  }
  FrameHeader header = first;
  std::size_t position = at;
  while (run.frames < kRunFrames) {
    const std::size_t bytes =
        header.freeFormat ? freeBase + header.paddingBytes : header.frameBytes;
    if (bytes <= kHeaderBytes) return run;
    ++run.frames;
    if (run.frames == 1) run.firstBytes = bytes;
    const std::size_t next = position + bytes;
    if (next == size && sizeIsEnd) {
      run.endsStream = true;
      return run;
    }
    if (run.frames == kRunFrames) return run;
    const std::optional<FrameHeader> following = headerAt(data, size, next, short_);
    if (!following || !sameKind(*following, first)) {
      --run.frames;  // this frame is not followed by a header: it does not count
      return run;
    }
    header = *following;
    position = next;
  }
  return run;
}

// The first chain that starts before `searchBytes`. With `undecided` (not null), the search
// stops short at the first position that the bytes given do not decide (they end before its
// chain could), and sets it.
std::optional<HeaderRun> searchChain(const std::uint8_t* data, std::size_t size, bool sizeIsEnd,
                                     std::size_t searchBytes, int layer, std::uint32_t sampleRate,
                                     bool* undecided = nullptr) {
  const std::size_t last = std::min(size, searchBytes);
  for (std::size_t at = 0; at < last; ++at) {
    if (data[at] != 0xFF) continue;
    bool short_ = false;
    const std::optional<FrameHeader> header = headerAt(data, size, at, &short_);
    if (!header || (layer != 0 && header->layer != layer) ||
        (sampleRate != 0 && header->sampleRate != sampleRate)) {
      if (short_ && undecided != nullptr && !sizeIsEnd) {
        *undecided = true;
        return std::nullopt;
      }
      continue;
    }
    const ChainRun run = followChain(data, size, sizeIsEnd, at, *header, &short_);
    const bool holds = run.frames == kRunFrames || (run.endsStream && run.frames == 2) ||
                       (run.endsStream && run.frames == 1 && at == 0);
    if (holds) return HeaderRun{static_cast<std::int64_t>(at), *header, run.firstBytes};
    if (short_ && undecided != nullptr && !sizeIsEnd) {
      *undecided = true;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<HeaderRun> findHeaderRun(const std::uint8_t* data, std::size_t size,
                                       std::size_t searchBytes, int layer,
                                       std::uint32_t sampleRate) {
  return searchChain(data, size, true, searchBytes, layer, sampleRate);
}

std::optional<HeaderRun> findHeaderRun(InputFile& file, std::int64_t begin, std::int64_t end,
                                       std::int64_t searchBytes, int layer,
                                       std::uint32_t sampleRate) {
  if (end < 0 || end > file.size()) end = file.size();
  if (begin >= end) return std::nullopt;
  // The search range, and room behind it for the chain of the last position searched.
  const std::int64_t room = kRunFrames * static_cast<std::int64_t>(kMaxFreeFrameBytes) +
                            static_cast<std::int64_t>(kHeaderBytes);
  const std::int64_t window = std::min<std::int64_t>(end - begin, searchBytes + room);
  // Read in growing steps, so that a stream that cannot seek is not waited for beyond the
  // chain: each step searches up to the first position that the bytes read so far do not
  // decide, and the next goes on with more.
  std::vector<std::uint8_t> bytes;
  for (std::int64_t step = 4096;; step *= 4) {
    const std::int64_t want = std::min(window, step);
    const std::size_t had = bytes.size();
    bytes.resize(static_cast<std::size_t>(want));
    file.seek(begin + static_cast<std::int64_t>(had));
    bytes.resize(had + file.read(bytes.data() + had, bytes.size() - had));
    const bool all = want == window || bytes.size() < static_cast<std::size_t>(want);
    // Only when the window reaches the stream's end may a chain end there.
    const bool wholeStream =
        begin + static_cast<std::int64_t>(bytes.size()) == std::min(end, file.size());
    bool undecided = false;
    std::optional<HeaderRun> chain =
        searchChain(bytes.data(), bytes.size(), wholeStream, static_cast<std::size_t>(searchBytes),
                    layer, sampleRate, all ? nullptr : &undecided);
    if (chain) {
      chain->offset += begin;
      return chain;
    }
    // Not found in what was read: the rest of the search range is yet to be read.
    if (all) return std::nullopt;
  }
}

}  // namespace host
