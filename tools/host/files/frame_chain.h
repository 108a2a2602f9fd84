// SPDX-License-Identifier: GPL-2.0-or-later
// The frames of a stream, found by walking its header chain, and what a whole decode makes of
// each: where its PCM lies among the decoded PCM, and for layer III how far back its main data
// reaches into earlier frames (the bit reservoir). Exact seeking, ranges and parallel decoding
// cut the stream along this chain; the walk reads headers and side information only.
#ifndef MPADEC_HOST_FRAME_CHAIN_H
#define MPADEC_HOST_FRAME_CHAIN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "files/input_file.h"

namespace host {

struct ChainFrame {
  std::int64_t offset = 0;    // file offset of its header
  std::int64_t pcmStart = 0;  // PCM bytes a whole decode hands out before this frame's
  std::uint32_t bytes = 0;    // frame size
  // PCM bytes a whole decode hands out for it: 0 when libmad rejects it there because its main
  // data would begin before the stream's first frame, or it is too short for its side
  // information.
  std::uint16_t pcmBytes = 0;
  // Layer III: how many frames back the first one lies whose main data this frame reads
  // (0 when it reads only its own).
  std::uint16_t reach = 0;
  // Layer III: its Huffman data lies within the main data libmad gives it; else what it
  // decodes to depends on bytes that earlier frames left in libmad's buffer.
  bool selfContained = true;
};

struct FrameChain {
  std::vector<ChainFrame> frames;
  // Index among all the chain's frames of frames[0]: a stream's chain keeps only the frames
  // still wanted (see ChainWalker); 0 for a file's.
  std::size_t first = 0;
  std::int64_t pcmBytes = 0;  // PCM bytes of the whole decode, before any trimming
  int layer = 0;
  std::uint32_t sampleRate = 0;
  int samplesPerFrame = 0;  // per channel, of every frame that gives PCM
  // File offset of a last frame that the stream's end cuts short; -1 when there is none.
  std::int64_t cutFrame = -1;
  // File offset where a run of frames of another format (layer, sample rate or version)
  // begins and ends the chain: the stream goes on there as another stream; -1 when none does.
  std::int64_t formatChange = -1;

  // Index of the frame whose PCM holds decoded byte `pcm` (< pcmBytes).
  std::size_t frameAtPcm(std::int64_t pcm) const;
  // File offset where frame `i` ends; the chain's end for i == frames.size().
  std::int64_t endOf(std::size_t i) const { return frames[i].offset + frames[i].bytes; }
};

// Headers in a row of one other format, each where the one before it says the next frame
// starts, that end the chain as a change of format (fewer when the stream ends behind them).
constexpr int kFormatRunFrames = 3;

// Frames searched for behind a break in the chain before the walk gives up.
constexpr std::size_t kChainSearchBytes = 64 * 1024;

// Walks the frames of the given layer and sample rate in bytes [begin, end) of `file`: from a
// header at `begin`, else from the first header followed by another such header (or by the
// stream's end), from frame to frame;
// where bytes that are no such header break the chain, on from the next header that is followed
// by another. A frame that the stream's end cuts short ends the chain (a whole decode never
// decodes it), and so does a run of kFormatRunFrames headers of another format (see
// FrameChain::formatChange). Free-format frames take the bit rate measured at the first of
// them.
FrameChain walkFrameChain(InputFile& file, std::int64_t begin, std::int64_t end, int layer,
                          std::uint32_t sampleRate);

// The same walk a frame at a time, for a stream whose end is not known before it is read:
// `end` gives the stream's end offset, kUnknownSize until the stream has ended. Its reads of a
// stream wait for the bytes they need (at most kChainLookAhead behind the frame walked).
class ChainWalker {
 public:
  ChainWalker(InputFile& file, std::int64_t begin, std::function<std::int64_t()> end, int layer,
              std::uint32_t sampleRate);
  ~ChainWalker();
  ChainWalker(const ChainWalker&) = delete;
  ChainWalker& operator=(const ChainWalker&) = delete;

  // Walks on to the next frame (behind a break, by searching for it) and appends it to
  // `chain`; false, with nothing appended, once the chain has ended.
  bool step(FrameChain& chain);
  // Bytes before this offset are walked: frames of the chain, or junk between its frames.
  std::int64_t position() const;
  bool done() const;

 private:
  class Walker;
  friend FrameChain walkFrameChain(InputFile& file, std::int64_t begin, std::int64_t end, int layer,
                                   std::uint32_t sampleRate);
  std::unique_ptr<Walker> walker_;
};

// Bytes behind a frame that the walk may read before it takes the frame (a stream's frame is
// walked only once they have arrived, or the stream has ended).
constexpr std::size_t kChainLookAhead = 2 * 16384;

}  // namespace host

#endif  // MPADEC_HOST_FRAME_CHAIN_H
