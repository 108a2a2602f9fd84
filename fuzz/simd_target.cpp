// SPDX-License-Identifier: GPL-2.0-or-later
// Differential target for the bundled libmad's code paths: the input, decoded on every
// available path and on a path that changes at every frame, must give the scalar path's
// samples and errors exactly. The first byte chooses: odd (as the 0xFF of a frame header or
// the 'I' of an ID3 tag), the rest is a stream; 0 modulo 16, the rest is raw subband samples
// (any 32-bit values) for synthesis alone, which no valid stream reaches; 8 modulo 16, the rest
// is made into layer II frames, 12 modulo 16 into layer I frames (mpadec_test::SubbandFrames),
// for the sample decoders; 4 modulo 16, the rest drives the overflow guards of libmad's
// transforms with loud blocks around their bounds, against their 64-bit paths and on every path
// (guard_check.h); 2 modulo 8, the rest is the side information and main data of layer III
// frames (mpadec_test::LayerIIIFrames), for the Huffman decoders; 6 modulo 16, the rest is made
// into layer III frames whose Huffman data and block shapes it chooses
// (mpadec_test::LayerIIIShapedFrames), for the short, mixed and long (normal, start and stop)
// block paths; 14 modulo 16, the same frames with loud gains, whose granules mostly hold lines
// beyond libmad's fixed-point range (its wide form).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "guard_check.h"
#include "path_decode.h"

int FuzzSimd(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<unsigned> paths = mpadec_test::AvailablePaths();
  std::vector<int> others(paths.begin() + 1, paths.end());
  others.push_back(mpadec_test::kRotate);
  if ((data[0] & 15) == 4) {
    FUZZ_CHECK(mpadec_test::CheckGuards(data + 1, size - 1).empty());
    return 0;
  }
  if ((data[0] & 15) == 0) {
    const auto scalar = mpadec_test::SynthesizeRaw(data + 1, size - 1, MAD_SIMD_SCALAR);
    for (int path : others) {
      FUZZ_CHECK(mpadec_test::SynthesizeRaw(data + 1, size - 1, path) == scalar);
    }
    return 0;
  }
  std::vector<std::uint8_t> frames;
  const std::uint8_t* stream = data + 1;
  std::size_t length = size - 1;
  if ((data[0] & 7) == 4) {
    frames = mpadec_test::SubbandFrames(1, data + 1, size - 1);
  } else if ((data[0] & 15) == 8) {
    frames = mpadec_test::SubbandFrames(2, data + 1, size - 1);
  } else if ((data[0] & 3) == 2) {
    frames = (data[0] & 7) == 2
                 ? mpadec_test::LayerIIIFrames(data + 1, size - 1)
                 : mpadec_test::LayerIIIShapedFrames(data + 1, size - 1, (data[0] & 15) == 14);
  }
  if ((data[0] & 1) == 0) {
    stream = frames.data();
    length = frames.size();
  }
  const auto scalar = mpadec_test::DecodeOnPath(stream, length, MAD_SIMD_SCALAR);
  for (int path : others) {
    FUZZ_CHECK(mpadec_test::DecodeOnPath(stream, length, path) == scalar);
  }
  return 0;
}
