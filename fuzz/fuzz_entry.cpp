// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer's entry point; MPADEC_FUZZ_NAME names the target (a name of fuzz/targets.txt) whose
// function it calls.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_targets.h"

namespace {

constexpr FuzzTarget TargetNamed(std::string_view name) {
  for (const NamedFuzzTarget& target : kFuzzTargets) {
    if (name == target.name) return target.run;
  }
  return nullptr;
}

constexpr FuzzTarget kTarget = TargetNamed(MPADEC_FUZZ_NAME);
static_assert(kTarget != nullptr, "MPADEC_FUZZ_NAME is not a target of this build");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return kTarget(data, size);
}
