// SPDX-License-Identifier: GPL-2.0-or-later
// The loud mode of the vector-path target alone (simd_target.cpp, first byte 14): the input is
// made into layer III frames of its Huffman data and block shapes with gains at which most
// granules hold lines beyond libmad's fixed-point range and decode in its wide form, and every
// path, and a path that changes at every frame, must give the scalar path's samples and errors.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_targets.h"

int FuzzWide(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> input(size + 1, 14);
  for (std::size_t i = 0; i < size; ++i) input[i + 1] = data[i];
  return FuzzSimd(input.data(), input.size());
}
