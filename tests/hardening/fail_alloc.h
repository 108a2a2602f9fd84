// SPDX-License-Identifier: GPL-2.0-or-later
// An allocator for the allocation-failure sweep: it counts allocations and can fail exactly
// the k-th one.
//
// A program that links fail_alloc.cpp has its global operator new / new[] and deletes replaced.
// Where the build links libmad statically on Linux (the bundled libmad), the program is also
// linked with -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free, so that libmad's own
// allocations (its layer III buffers) are counted and can fail as well; FailAlloc::CoversMalloc
// tells whether that is so. Elsewhere (Debian's shared libmad, Windows) only the operators are
// covered.
//
//   FailAlloc::Start(3);              // count from here; the 3rd allocation fails
//   DecoderHandle h = row.createDecoder(&description, 0);
//   const FailAlloc::Report r = FailAlloc::Stop();
//   // r.attempts, r.failed, r.failedKind, r.live (allocated minus freed while counting)
//
// Nothing else may run between Start and Stop: no test assertion, no output.
#ifndef MPADEC_TESTS_HARDENING_FAIL_ALLOC_H
#define MPADEC_TESTS_HARDENING_FAIL_ALLOC_H

#include <cstdint>

namespace fail_alloc {

enum class Kind { kNone, kOperatorNew, kMalloc };

struct Report {
  int attempts = 0;     // allocations attempted while counting
  bool failed = false;  // whether the k-th one was attempted (and failed)
  Kind failedKind = Kind::kNone;
  std::int64_t live = 0;   // blocks allocated minus blocks freed while counting
  int mallocAttempts = 0;  // of attempts, those through malloc/calloc/realloc
};

// Starts counting; the k-th allocation from now fails (k <= 0: none fails).
void Start(int k);
// While counting: the k-th allocation from now fails instead (k <= 0: none fails).
void FailNext(int k);
// Allocations attempted since Start.
int Attempts();
// Stops counting and failing; what happened since Start.
Report Stop();
// Whether libmad's malloc and calloc are counted in this program.
bool CoversMalloc();

}  // namespace fail_alloc

#endif  // MPADEC_TESTS_HARDENING_FAIL_ALLOC_H
