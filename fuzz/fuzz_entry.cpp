// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer's entry point; MPADEC_FUZZ_TARGET names the target function it calls.
#include <cstddef>
#include <cstdint>

#include "fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return MPADEC_FUZZ_TARGET(data, size);
}
