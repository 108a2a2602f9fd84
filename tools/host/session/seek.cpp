// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/seek.h"

#include <algorithm>

namespace host {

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

RangePlan planRange(const FrameChain& chain, const TrimPlan& whole, std::int64_t startByte,
                    std::int64_t endByte, std::size_t jobs) {
  RangePlan plan;
  const auto head = static_cast<std::int64_t>(whole.startBytes);
  const std::int64_t wholeEnd = chain.pcmBytes - static_cast<std::int64_t>(whole.endBytes);
  plan.audioBytes = std::max<std::int64_t>(wholeEnd - head, 0);
  const std::int64_t a = head + startByte;
  if (startByte >= plan.audioBytes || chain.frames.empty()) {
    plan.pastEnd = true;
    return plan;
  }
  const bool bounded = endByte >= 0 && head + endByte < wholeEnd;
  const std::int64_t b = bounded ? head + endByte : wholeEnd;

  const std::size_t first = chain.frameAtPcm(a);
  const std::size_t last = bounded ? chain.frameAtPcm(b - 1) + 1 : chain.frames.size();
  const std::size_t frames = last - first;
  std::size_t count = 1;
  if (jobs > 1) {
    count = std::max(jobs * kSegmentsPerJob, (frames + kMaxSegmentFrames - 1) / kMaxSegmentFrames);
    count = std::min(count, std::max<std::size_t>(frames / kMinSegmentFrames, 1));
  }
  for (std::size_t i = 0; i < count; ++i) {
    Segment s;
    s.first = first + frames * i / count;
    s.last = i + 1 == count ? last : first + frames * (i + 1) / count;
    s.preroll = prerollStart(chain, s.first);
    s.fromStart = i == 0 && s.preroll == 0;
    plan.segments.push_back(s);
  }
  const std::int64_t origin = plan.segments.front().fromStart ? 0 : chain.frames[first].pcmStart;
  plan.trim.startBytes = static_cast<std::uint64_t>(a - origin);
  plan.trim.endBytes = bounded ? 0 : whole.endBytes;
  plan.trim.keepBytes = bounded ? b - a : -1;
  return plan;
}

}  // namespace host
