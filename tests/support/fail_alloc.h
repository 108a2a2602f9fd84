// SPDX-License-Identifier: GPL-2.0-or-later
// The tests' one replacement allocator: it counts allocations and can make them fail.
//
// A program that links fail_alloc.cpp has its global operator new / new[] (throwing and nothrow
// forms) and the deletes replaced; keep such a program apart from the other tests, since the
// replacement applies to the whole executable. The C allocation functions take part as well
// when the program is built for it:
//   MPADEC_WRAP_MALLOC       the program is linked with
//                            -Wl,--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free, which
//                            reaches a statically linked libmad (the bundled one, the DLL's);
//   MPADEC_INTERPOSE_MALLOC  with glibc, malloc, calloc, realloc and free are defined here over
//                            glibc's own, which reaches a shared libmad too.
// AddressSanitizer brings its own malloc: under it only the operators are covered.
// CoversMalloc tells which is the case.
//
//   fail_alloc::Start(3);              // count from here; the 3rd allocation fails
//   DecoderHandle h = row.createDecoder(&description, 0);
//   const fail_alloc::Report r = fail_alloc::Stop();
//   // r.attempts, r.failed, r.failedKind, r.live (allocated minus freed while counting)
//
//   {
//     FailAllocations fail(1);         // the first allocation from here on fails, and all after
//     result = stream->Write(p, n);
//   }                                  // memory is back
//
// Nothing else may run while counting: no test assertion, no output (they allocate too).
#ifndef MPADEC_TESTS_SUPPORT_FAIL_ALLOC_H
#define MPADEC_TESTS_SUPPORT_FAIL_ALLOC_H

#include <cstdint>

namespace fail_alloc {

enum class Kind { kNone, kOperatorNew, kMalloc };

struct Report {
  int attempts = 0;               // allocations attempted while counting
  bool failed = false;            // whether an allocation was made to fail
  Kind failedKind = Kind::kNone;  // the kind of the first that failed
  std::int64_t live = 0;          // blocks allocated minus blocks freed while counting
  int mallocAttempts = 0;         // of attempts, those through malloc/calloc/realloc
};

// Starts counting; the k-th allocation from now fails (k <= 0: none fails).
void Start(int k);
// Starts counting; the k-th allocation from now and every later one fail (k <= 0: none fails).
void StartFailingFrom(int k);
// While counting: the k-th allocation from now fails instead (k <= 0: none fails).
void FailNext(int k);
// Allocations attempted since Start, and blocks allocated minus freed since then.
int Attempts();
std::int64_t Live();
// Stops counting and failing; what happened since Start.
Report Stop();
// Whether the C allocation functions are counted in this program.
bool CoversMalloc();

}  // namespace fail_alloc

// Fails the k-th allocation from its creation on and every later one, while it lives; k <= 0
// only counts.
class FailAllocations {
 public:
  explicit FailAllocations(int k) { fail_alloc::StartFailingFrom(k); }
  ~FailAllocations() { fail_alloc::Stop(); }
  // Allocations attempted since this object was created, the failed ones included.
  static int Attempts() { return fail_alloc::Attempts(); }

  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;
};

#endif  // MPADEC_TESTS_SUPPORT_FAIL_ALLOC_H
