// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/seek.h"

#include <algorithm>

namespace host {
namespace {

// Whether frame `f` can decode on an instance that was pushed the stream from frame `from` on:
// its main data lies in frames from `from` on, and a whole decode gives it PCM at all.
bool decodesFrom(const FrameChain& chain, std::size_t f, std::size_t from) {
  const ChainFrame& frame = chain.frames[f];
  return frame.pcmBytes != 0 && frame.reach <= f - from;
}

bool contiguous(const FrameChain& chain, std::size_t from, std::size_t to) {
  for (std::size_t f = from; f + 1 < to; ++f) {
    if (chain.frames[f + 1].offset != chain.endOf(f)) return false;
  }
  return true;
}

void check(const FrameChain& chain, Segment& s, bool startsStream, bool endsStream) {
  const std::size_t n = chain.frames.size();
  s.prerollBytes = 0;
  s.keptBytes = 0;
  // The frames pushed, with the one behind the last kept whose first bytes let libmad decode
  // that one, follow each other; behind the chain's end lies nothing libmad could decode.
  const bool kept =
      contiguous(chain, s.first, std::min(s.last + 1, n)) && (s.last < n || endsStream);
  for (std::size_t f = s.first; f < s.last; ++f) s.keptBytes += chain.frames[f].pcmBytes;
  if (s.fromStart) {
    // Pushed like the whole decode, so it is the whole decode: the chain's own prediction,
    // frames whose main data lies before the stream's start included.
    s.prerollCheckable = true;
    s.keptCheckable = startsStream && kept;
    return;
  }
  for (std::size_t f = s.preroll; f < s.first; ++f) {
    if (decodesFrom(chain, f, s.preroll)) s.prerollBytes += chain.frames[f].pcmBytes;
  }
  // The first frame kept inherits its state from the two before it, and every frame from
  // them on must decode to what it decodes to in the whole decode: from the bytes pushed
  // alone (main data within the preroll and within its own share), and in the same channel
  // mode (a mono frame leaves the second channel's overlap and filter as they were).
  auto like = [&](std::size_t f) {
    return decodesFrom(chain, f, s.preroll) && chain.frames[f].selfContained &&
           chain.frames[f].pcmBytes == chain.frames[s.first].pcmBytes;
  };
  bool ok = (s.preroll > 0 || startsStream) && contiguous(chain, s.preroll, s.first + 1);
  for (std::size_t f = s.first >= 2 ? s.first - 2 : 0; ok && f < s.first; ++f)
    ok = f < s.preroll || like(f);
  s.prerollCheckable = ok;
  ok = kept;
  for (std::size_t f = s.first; ok && f < s.last; ++f) ok = like(f);
  s.keptCheckable = ok;
}

}  // namespace

std::size_t prerollStart(const FrameChain& chain, std::size_t first) {
  if (first < 2) return 0;
  std::size_t start = first - 2;
  if (chain.layer == 3) {
    for (std::size_t f = first - 2; f <= first; ++f) {
      const std::size_t reach = chain.frames[f].reach;
      start = std::min(start, reach > f ? 0 : f - reach);
    }
  }
  // A frame that a whole decode rejects leaves the decoder's state as the frames before it
  // left it: start where the whole decode started.
  for (std::size_t f = start; f <= first; ++f) {
    if (chain.frames[f].pcmBytes == 0) return 0;
  }
  return start;
}

std::vector<Segment> planSegments(const FrameChain& chain, std::size_t last, std::size_t jobs,
                                  bool startsStream, bool endsStream, std::size_t segmentFrames) {
  std::vector<Segment> segments;
  last = std::min(last, chain.frames.size());
  std::size_t count = 1;
  if (jobs > 1) {
    count = std::max(jobs * kSegmentsPerJob, (last + kMaxSegmentFrames - 1) / kMaxSegmentFrames);
    count = std::min(count, std::max<std::size_t>(last / kMinSegmentFrames, 1));
    if (segmentFrames != 0)
      count = std::max<std::size_t>((last + segmentFrames - 1) / segmentFrames, 1);
  }
  for (std::size_t i = 0; i < count; ++i) {
    Segment s;
    s.first = last * i / count;
    s.last = last * (i + 1) / count;
    s.preroll = prerollStart(chain, s.first);
    s.fromStart = i == 0;
    check(chain, s, startsStream, endsStream);
    segments.push_back(s);
  }
  return segments;
}

}  // namespace host
