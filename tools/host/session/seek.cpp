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

void check(const FrameChain& chain, Segment& s, bool startsStream) {
  const std::size_t n = chain.frames.size();
  s.prerollBytes = 0;
  s.keptBytes = 0;
  if (s.fromStart) {
    // Pushed like the whole decode: the chain's own prediction, frames whose main data lies
    // before the stream's start included.
    for (std::size_t f = s.first; f < s.last; ++f) s.keptBytes += chain.frames[f].pcmBytes;
    s.prerollCheckable = true;
    s.keptCheckable = startsStream && contiguous(chain, 0, std::min(s.last + 1, n));
    return;
  }
  bool ok = (s.preroll > 0 || startsStream) && contiguous(chain, s.preroll, s.first + 1);
  for (std::size_t f = s.preroll; f < s.first; ++f) {
    if (decodesFrom(chain, f, s.preroll)) {
      s.prerollBytes += chain.frames[f].pcmBytes;
    } else if (f + 2 >= s.first) {
      ok = false;  // the state the first frame kept inherits would not be the whole decode's
    }
  }
  s.prerollCheckable = ok;
  ok = contiguous(chain, s.first, std::min(s.last + 1, n));
  for (std::size_t f = s.first; f < s.last; ++f) {
    ok = ok && decodesFrom(chain, f, s.preroll);
    s.keptBytes += chain.frames[f].pcmBytes;
  }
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
                                  bool startsStream) {
  std::vector<Segment> segments;
  last = std::min(last, chain.frames.size());
  std::size_t count = 1;
  if (jobs > 1) {
    count = std::max(jobs * kSegmentsPerJob, (last + kMaxSegmentFrames - 1) / kMaxSegmentFrames);
    count = std::min(count, std::max<std::size_t>(last / kMinSegmentFrames, 1));
  }
  for (std::size_t i = 0; i < count; ++i) {
    Segment s;
    s.first = last * i / count;
    s.last = last * (i + 1) / count;
    s.preroll = prerollStart(chain, s.first);
    s.fromStart = i == 0;
    check(chain, s, startsStream);
    segments.push_back(s);
  }
  return segments;
}

}  // namespace host
