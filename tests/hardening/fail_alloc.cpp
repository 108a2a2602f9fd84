// SPDX-License-Identifier: GPL-2.0-or-later
#include "fail_alloc.h"

#include <cstdlib>
#include <new>

#if defined(MPADEC_WRAP_MALLOC)
extern "C" {
// With --wrap=malloc the linker sends calls to malloc to __wrap_malloc, and __real_malloc to the C
// library's function; the other three work alike.
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
void __real_free(void* p);
}
#endif

namespace fail_alloc {
namespace {

// Plain globals without a lock, so everything that allocates between Start and Stop must run on
// one thread.
bool counting = false;
int failAt = 0;
Report report;

// Goes past the wrapper; otherwise one operator new would be counted twice, once as itself and
// once as malloc.
void* RawMalloc(std::size_t size) {
#if defined(MPADEC_WRAP_MALLOC)
  return __real_malloc(size);
#else
  return std::malloc(size);
#endif
}

void RawFree(void* p) {
#if defined(MPADEC_WRAP_MALLOC)
  __real_free(p);
#else
  std::free(p);
#endif
}

// Counts one attempt of the given kind; true when it is the one to fail.
bool Attempt(Kind kind) {
  if (!counting) return false;
  ++report.attempts;
  if (kind == Kind::kMalloc) ++report.mallocAttempts;
  // After Start(3) the first two attempts pass, the third fails and the fourth passes again, as
  // the count has moved on. Attempts start at 1, so a failAt of 0 or less never matches.
  if (report.attempts == failAt) {
    report.failed = true;
    report.failedKind = kind;
    return true;
  }
  return false;
}

void Allocated(void* p) {
  if (counting && p != nullptr) ++report.live;
}

void Freed(void* p) {
  // Goes below zero if blocks allocated before Start are freed while counting.
  if (counting && p != nullptr) --report.live;
}

void* NewBlock(std::size_t size) {
  if (Attempt(Kind::kOperatorNew)) return nullptr;
  // malloc(0) may return null, which NewBlockOrThrow would take for a failure.
  void* p = RawMalloc(size == 0 ? 1 : size);
  Allocated(p);
  return p;
}

void* NewBlockOrThrow(std::size_t size) {
  void* p = NewBlock(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void DeleteBlock(void* p) {
  Freed(p);
  RawFree(p);
}

}  // namespace

void Start(int k) {
  report = Report();
  failAt = k;
  counting = true;
}

// Turns a relative k into an absolute attempt number: after 5 attempts, FailNext(2) sets 7.
void FailNext(int k) { failAt = k > 0 ? report.attempts + k : 0; }

int Attempts() { return report.attempts; }

Report Stop() {
  counting = false;
  failAt = 0;
  return report;
}

bool CoversMalloc() {
#if defined(MPADEC_WRAP_MALLOC)
  return true;
#else
  return false;
#endif
}

}  // namespace fail_alloc

using fail_alloc::DeleteBlock;
using fail_alloc::NewBlock;
using fail_alloc::NewBlockOrThrow;

void* operator new(std::size_t size) { return NewBlockOrThrow(size); }
void* operator new[](std::size_t size) { return NewBlockOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void operator delete(void* p) noexcept { DeleteBlock(p); }
void operator delete[](void* p) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::size_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::size_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }

#if defined(MPADEC_WRAP_MALLOC)
// libmad's (and this program's own C) allocations, through -Wl,--wrap.
extern "C" {
void* __wrap_malloc(std::size_t size) {
  if (fail_alloc::Attempt(fail_alloc::Kind::kMalloc)) return nullptr;
  void* p = __real_malloc(size);
  fail_alloc::Allocated(p);
  return p;
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (fail_alloc::Attempt(fail_alloc::Kind::kMalloc)) return nullptr;
  void* p = __real_calloc(count, size);
  fail_alloc::Allocated(p);
  return p;
}
void* __wrap_realloc(void* old, std::size_t size) {
  // An injected failure leaves the old block untouched and still counted as live, as a real failed
  // realloc does.
  if (fail_alloc::Attempt(fail_alloc::Kind::kMalloc)) return nullptr;
  void* p = __real_realloc(old, size);
  // A moved or resized block leaves live unchanged, one off and one on; with a null old pointer it
  // adds one, like malloc.
  if (p != nullptr) {
    fail_alloc::Freed(old);
    fail_alloc::Allocated(p);
  }
  return p;
}
void __wrap_free(void* p) {
  fail_alloc::Freed(p);
  __real_free(p);
}
}
#endif
