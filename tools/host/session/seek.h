// SPDX-License-Identifier: GPL-2.0-or-later
// Cutting a stream into segments that separate decoder instances decode in parallel, each
// giving exactly the PCM a whole decode has there, and the check that tells when one did.
//
// A decoder started at some frame lacks what earlier frames leave behind: layer III main data
// in the bit reservoir, the overlap of the last granule's transform, and the synthesis filter's
// memory of the last 16 subband slots (a layer I frame holds 12). So each segment is decoded
// from a few frames earlier (the preroll), whose PCM is dropped: from two frames before its
// first, and for layer III from as far back as the main data of those frames and of the first
// reaches. That gives the whole decode's PCM when every frame from the preroll on decodes, and
// libmad keeps in step with the frame chain. On damaged bytes neither need hold: a frame that
// fails leaves the filter and the overlap as they were, which is not how a fresh instance has
// them; a header libmad does not believe, or bytes between frames, make it search for sync,
// and what it finds depends on where it started; a layer III frame whose Huffman data runs
// beyond its main data reads what libmad's buffer last held; a mono frame leaves the second
// channel's state as it was; and a frame that fails before a segment moves all of the whole
// decode's PCM behind it. So what the chain predicts a segment hands out is checked against
// what its instance did (each frame either decodes to its PCM or gives none, so the same byte
// count, in the preroll and in the segment, means every frame decoded), on frames free of the
// rest. Only then does the next segment's instance start where the whole decode stands.
#ifndef MPADEC_HOST_SEEK_H
#define MPADEC_HOST_SEEK_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/frame_chain.h"

namespace host {

// A stretch of the chain decoded by one decoder instance.
struct Segment {
  std::size_t preroll = 0;  // first frame pushed
  std::size_t first = 0;    // first frame whose PCM is kept
  std::size_t last = 0;     // one past the last frame whose PCM is kept (frames.size(): all)
  // Pushed from the stream's first byte with no preroll to drop: the whole decode's start.
  bool fromStart = false;
  // The frames from the preroll to the first kept follow each other without a gap, and those
  // that the first kept inherits its state from (the two before it) can decode from the
  // preroll on, within their main data, in its channel mode: an instance whose preroll hands
  // out prerollBytes decoded every frame of it that can decode.
  bool prerollCheckable = false;
  std::int64_t prerollBytes = 0;
  // The frames kept, with the one behind them, follow each other without a gap (from the
  // stream's first byte for the first segment), and each can decode from the preroll on as
  // above: an instance that hands out keptBytes for them decoded every one.
  bool keptCheckable = false;
  std::int64_t keptBytes = 0;
};

// The frame to start decoding at so that frame `first` and those after it decode exactly as in
// a whole decode of a clean stream.
std::size_t prerollStart(const FrameChain& chain, std::size_t first);

// A parallel decode cuts the frames into segments of at least kMinSegmentFrames frames (so that
// the preroll stays a small part), at least four per job (so that the jobs stay busy to the
// end), and of at most kMaxSegmentFrames frames where that makes more (so that the segments
// decoded ahead of the output stay small).
constexpr std::size_t kMinSegmentFrames = 16;
constexpr std::size_t kSegmentsPerJob = 4;
constexpr std::size_t kMaxSegmentFrames = 1024;

// Cuts frames [0, last) of `chain` into segments for `jobs` parallel jobs, the first pushed
// from the stream's first byte; the last runs to the stream's end when `last` is the chain's
// end. `startsStream`: the chain's first frame starts at the stream's first byte;
// `endsStream`: behind its last frame the stream holds no more than a frame that its end cuts
// short (else the first or the last segment is not checkable). `segmentFrames` other than 0
// sets the segments' length instead of the rules above.
std::vector<Segment> planSegments(const FrameChain& chain, std::size_t last, std::size_t jobs,
                                  bool startsStream, bool endsStream,
                                  std::size_t segmentFrames = 0);

}  // namespace host

#endif  // MPADEC_HOST_SEEK_H
