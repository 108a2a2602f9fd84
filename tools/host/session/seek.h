// SPDX-License-Identifier: GPL-2.0-or-later
// Planning a decode of part of a stream that gives exactly the samples a whole decode has there.
// A decoder started at some frame lacks what earlier frames leave behind: layer III main data
// in the bit reservoir, the overlap of the last granule's transform, and the synthesis filter's
// memory of the last 16 subband slots (a layer I frame holds 12). So each stretch is decoded
// from a few frames earlier (the preroll), whose PCM is dropped: from two frames before its
// first, and for layer III from as far back as the main data of those frames and of the first
// reaches. The PCM of the stretches, joined, is then trimmed to the exact sample.
#ifndef MPADEC_HOST_SEEK_H
#define MPADEC_HOST_SEEK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/frame_chain.h"
#include "output/pcm_trim.h"

namespace host {

// A stretch of the chain decoded by one decoder instance.
struct Segment {
  std::size_t preroll = 0;  // first frame pushed; 0 pushes from the stream's first byte
  std::size_t first = 0;    // first frame whose PCM is kept
  std::size_t last = 0;     // one past the last frame whose PCM is kept (frames.size(): all)
  // Kept is all the PCM decoded from the stream's first byte on, exactly as in a whole decode,
  // with no preroll to drop (the segment starts at the stream's start).
  bool fromStart = false;
};

// The frame to start decoding at so that frame `first` and those after it decode exactly as in
// a whole decode.
std::size_t prerollStart(const FrameChain& chain, std::size_t first);

struct RangePlan {
  bool pastEnd = false;         // the start lies at or behind the end of the audio
  std::int64_t audioBytes = 0;  // PCM bytes of the whole decode, trimmed
  std::vector<Segment> segments;
  TrimPlan trim;  // applied to the joined PCM of the segments
};

// A parallel decode cuts the range into segments of at least kMinSegmentFrames frames (so that
// the preroll stays a small part), at least four per job (so that the jobs stay busy to the
// end), and of at most kMaxSegmentFrames frames where that makes more (so that the segments
// decoded ahead of the output stay small).
constexpr std::size_t kMinSegmentFrames = 16;
constexpr std::size_t kSegmentsPerJob = 4;
constexpr std::size_t kMaxSegmentFrames = 1024;

// Plans the decode of output bytes [startByte, endByte) of the whole decode's trimmed PCM
// (`whole`: what a whole decode drops; endByte -1: to the end) for `jobs` parallel jobs; one
// job decodes it in one segment.
RangePlan planRange(const FrameChain& chain, const TrimPlan& whole, std::int64_t startByte,
                    std::int64_t endByte, std::size_t jobs);

}  // namespace host

#endif  // MPADEC_HOST_SEEK_H
