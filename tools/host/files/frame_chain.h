// SPDX-License-Identifier: GPL-2.0-or-later
// The frames of a stream, found by walking its header chain, and what a whole decode makes of
// each: where its PCM lies among the decoded PCM, and for layer III how far back its main data
// reaches into earlier frames (the bit reservoir). Exact seeking, ranges and parallel decoding
// cut the stream along this chain; the walk reads headers and side information only.
#ifndef MPADEC_HOST_FRAME_CHAIN_H
#define MPADEC_HOST_FRAME_CHAIN_H

#include <cstddef>
#include <cstdint>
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
  std::int64_t pcmBytes = 0;  // PCM bytes of the whole decode, before any trimming
  int layer = 0;
  std::uint32_t sampleRate = 0;
  int samplesPerFrame = 0;  // per channel, of every frame that gives PCM
  // File offset of a last frame that the stream's end cuts short; -1 when there is none.
  std::int64_t cutFrame = -1;

  // Index of the frame whose PCM holds decoded byte `pcm` (< pcmBytes).
  std::size_t frameAtPcm(std::int64_t pcm) const;
  // File offset where frame `i` ends; the chain's end for i == frames.size().
  std::int64_t endOf(std::size_t i) const { return frames[i].offset + frames[i].bytes; }
};

// Frames searched for behind a break in the chain before the walk gives up.
constexpr std::size_t kChainSearchBytes = 64 * 1024;

// Walks the frames of the given layer and sample rate in bytes [begin, end) of `file`: from a
// header at `begin`, else from the first header followed by another such header (or by the
// stream's end), from frame to frame;
// where bytes that are no such header break the chain, on from the next header that is followed
// by another. A frame that the stream's end cuts short ends the chain (a whole decode never
// decodes it). Free-format frames take the bit rate measured at the first of them.
FrameChain walkFrameChain(InputFile& file, std::int64_t begin, std::int64_t end, int layer,
                          std::uint32_t sampleRate);

}  // namespace host

#endif  // MPADEC_HOST_FRAME_CHAIN_H
