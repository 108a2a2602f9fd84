// SPDX-License-Identifier: GPL-2.0-or-later
#include "fail_alloc.h"

#include <cstdlib>
#include <new>

// Under AddressSanitizer its own malloc stays in place.
#if defined(__SANITIZE_ADDRESS__)
#define MPADEC_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MPADEC_ASAN 1
#endif
#endif

#if defined(MPADEC_INTERPOSE_MALLOC) && defined(__GLIBC__) && !defined(MPADEC_ASAN)
// The hooks below take the plain names malloc, calloc, realloc and free, so the real allocator has
// to be reached under glibc's __libc_ names; calling it by its plain name would lead back into the
// hook.
#define MPADEC_INTERPOSING 1
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void __libc_free(void* p);
}
#define MPADEC_REAL(name) __libc_##name
#elif defined(MPADEC_WRAP_MALLOC)
extern "C" {
// With --wrap, the linker sends calls to malloc to __wrap_malloc and resolves __real_malloc to the
// original.
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* p, std::size_t size);
void __real_free(void* p);
}
#define MPADEC_REAL(name) __real_##name
#endif

namespace fail_alloc {
namespace {

// Off until Start, so allocations made before main or between tests pass straight through.
bool counting = false;
int failAt = 0;          // 1-based index of the allocation to fail; 0: none
bool failLater = false;  // whether every allocation after that one fails too
Report report;

// Goes beneath the malloc hook where there is one; through it, one operator new would count twice,
// as kOperatorNew and as kMalloc.
void* RawMalloc(std::size_t size) {
#if defined(MPADEC_REAL)
  return MPADEC_REAL(malloc)(size);
#else
  return std::malloc(size);
#endif
}

void RawFree(void* p) {
#if defined(MPADEC_REAL)
  MPADEC_REAL(free)(p);
#else
  std::free(p);
#endif
}

// Counts one attempt of the given kind; true when it is to fail.
bool Attempt(Kind kind) {
  if (!counting) return false;
  ++report.attempts;
  if (kind == Kind::kMalloc) ++report.mallocAttempts;
  // attempts already includes this one, so the index is 1-based: with failAt 3, attempts 1 and 2
  // pass and 3 fails; attempt 4 passes after Start(3) but fails after StartFailingFrom(3).
  if (failAt > 0 && (report.attempts == failAt || (failLater && report.attempts > failAt))) {
    if (!report.failed) report.failedKind = kind;
    report.failed = true;
    return true;
  }
  return false;
}

void Allocated(void* p) {
  if (counting && p != nullptr) ++report.live;
}

// A block allocated before Start and freed while counting still lowers live, which can therefore
// go negative.
void Freed(void* p) {
  if (counting && p != nullptr) --report.live;
}

void* NewBlock(std::size_t size) {
  if (Attempt(Kind::kOperatorNew)) return nullptr;
  // malloc(0) may return null, which callers would take for a failure; operator new must give a
  // real pointer even for size 0.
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
  failAt = k > 0 ? k : 0;
  failLater = false;
  counting = true;
}

// Start clears failLater, so the flag is set after it.
void StartFailingFrom(int k) {
  Start(k);
  failLater = true;
}

// failAt counts from Start, hence the offset: after 5 attempts, FailNext(2) makes the 7th fail.
// failLater stays as it was.
void FailNext(int k) { failAt = k > 0 ? report.attempts + k : 0; }

int Attempts() { return report.attempts; }

std::int64_t Live() { return report.live; }

// report is kept, so Attempts and Live still give the final figures until the next Start.
Report Stop() {
  counting = false;
  failAt = 0;
  failLater = false;
  return report;
}

bool CoversMalloc() {
#if defined(MPADEC_REAL)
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
// An injected failure reaches the caller as null here, and as std::bad_alloc from the throwing
// forms.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return NewBlock(size); }
void operator delete(void* p) noexcept { DeleteBlock(p); }
void operator delete[](void* p) noexcept { DeleteBlock(p); }
void operator delete(void* p, std::size_t) noexcept { DeleteBlock(p); }
void operator delete[](void* p, std::size_t) noexcept { DeleteBlock(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { DeleteBlock(p); }

#if defined(MPADEC_REAL)
// libmad's (and this program's own C) allocations: through -Wl,--wrap, or in place of glibc's.
#if defined(MPADEC_INTERPOSING)
#define MPADEC_HOOK(name) name
#else
#define MPADEC_HOOK(name) __wrap_##name
#endif
extern "C" {
void* MPADEC_HOOK(malloc)(std::size_t size) {
  if (fail_alloc::Attempt(fail_alloc::Kind::kMalloc)) return nullptr;
  void* p = MPADEC_REAL(malloc)(size);
  fail_alloc::Allocated(p);
  return p;
}
void* MPADEC_HOOK(calloc)(std::size_t count, std::size_t size) {
  if (fail_alloc::Attempt(fail_alloc::Kind::kMalloc)) return nullptr;
  void* p = MPADEC_REAL(calloc)(count, size);
  fail_alloc::Allocated(p);
  return p;
}
void* MPADEC_HOOK(realloc)(void* old, std::size_t size) {
  if (fail_alloc::Attempt(fail_alloc::Kind::kMalloc)) return nullptr;
  void* p = MPADEC_REAL(realloc)(old, size);
  // A failed realloc leaves the old block allocated, so live stays put. On success one block goes
  // and one comes, net 0, or +1 when old was null.
  if (p != nullptr) {
    fail_alloc::Freed(old);
    fail_alloc::Allocated(p);
  }
  return p;
}
void MPADEC_HOOK(free)(void* p) {
  fail_alloc::Freed(p);
  MPADEC_REAL(free)(p);
}
}
#endif
