// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz targets as plain functions, one for each line of fuzz/targets.txt that the build has
// (the list is generated from that file): FuzzName(data, size) is defined in NAME_target.cpp,
// whose head says what it fuzzes and what it checks. The libFuzzer entry (fuzz_entry.cpp) calls
// one of them, and the regression test replays saved inputs through all of them in every build.
//
// Each target drives the plug-in (or libmad, or the host's code) on any bytes and checks what
// the results promise; a broken promise aborts (so that libFuzzer, and the regression test, see
// a crash). A target returns 0.
#ifndef MPADEC_FUZZ_FUZZ_TARGETS_H
#define MPADEC_FUZZ_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

using FuzzTarget = int (*)(const std::uint8_t* data, std::size_t size);

#define MPADEC_FUZZ_TARGET(function, name) int function(const std::uint8_t* data, std::size_t size);
#include "fuzz_target_list.inc"
#undef MPADEC_FUZZ_TARGET

struct NamedFuzzTarget {
  const char* name;  // as in fuzz/targets.txt: the program is fuzz_NAME
  FuzzTarget run;
};

// Every target of this build, in the order of fuzz/targets.txt.
inline constexpr NamedFuzzTarget kFuzzTargets[] = {
#define MPADEC_FUZZ_TARGET(function, name) {name, function},
#include "fuzz_target_list.inc"
#undef MPADEC_FUZZ_TARGET
};

#endif  // MPADEC_FUZZ_FUZZ_TARGETS_H
