// SPDX-License-Identifier: GPL-2.0-or-later
// The layer II mode of the vector-path target alone (simd_target.cpp, first byte 8): the input
// is made into layer II frames (bit allocations, scale factor selection, scale factors and
// samples of its bytes, in every mode, bit rate and sample rate), and every path, and a path
// that changes at every frame, must give the scalar path's samples and errors.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_targets.h"

int FuzzLayer2(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> input(size + 1, 8);
  for (std::size_t i = 0; i < size; ++i) input[i + 1] = data[i];
  return FuzzSimd(input.data(), input.size());
}
