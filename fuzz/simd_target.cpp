// SPDX-License-Identifier: GPL-2.0-or-later
// Differential target for the bundled libmad's code paths: the input, decoded on every
// available path and on a path that changes at every frame, must give the scalar path's
// samples and errors exactly. The first byte chooses: odd (as the 0xFF of a frame header or
// the 'I' of an ID3 tag), the rest is a stream; even, with bit 1 clear, the rest is raw
// subband samples (any 32-bit values) for synthesis alone, which no valid stream reaches; with
// bit 1 set, the rest is made into layer III frames whose Huffman data and block shapes it
// chooses (see LayerIIIFrames), for the layer III paths.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "path_decode.h"

int FuzzSimd(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::vector<unsigned> paths = mpadec_test::AvailablePaths();
  std::vector<int> others(paths.begin() + 1, paths.end());
  others.push_back(mpadec_test::kRotate);
  if ((data[0] & 3) == 2) {
    const std::vector<std::uint8_t> stream = mpadec_test::LayerIIIFrames(data + 1, size - 1);
    const auto scalar = mpadec_test::DecodeOnPath(stream.data(), stream.size(), MAD_SIMD_SCALAR);
    for (int path : others) {
      FUZZ_CHECK(mpadec_test::DecodeOnPath(stream.data(), stream.size(), path) == scalar);
    }
  } else if (!(data[0] & 1)) {
    const auto scalar = mpadec_test::SynthesizeRaw(data + 1, size - 1, MAD_SIMD_SCALAR);
    for (int path : others) {
      FUZZ_CHECK(mpadec_test::SynthesizeRaw(data + 1, size - 1, path) == scalar);
    }
  } else {
    const auto scalar = mpadec_test::DecodeOnPath(data + 1, size - 1, MAD_SIMD_SCALAR);
    for (int path : others) {
      FUZZ_CHECK(mpadec_test::DecodeOnPath(data + 1, size - 1, path) == scalar);
    }
  }
  return 0;
}
