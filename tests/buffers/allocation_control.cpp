// SPDX-License-Identifier: GPL-2.0-or-later
#include "allocation_control.h"

#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made by static constructors before main already find valid
// values here.
bool armed = false;
int failFrom = 0;  // 1-based index of the first allocation to fail while armed
int attempts = 0;  // allocations attempted since arming

void* Allocate(std::size_t size) {
  // Counts only while armed, and counts before the k test: with k = 2 the first attempt (1 >= 2 is
  // false) reaches malloc, the second and later ones return null. With k = 0 the last operand
  // stops any failure.
  if (armed && ++attempts >= failFrom && failFrom > 0) return nullptr;
  // malloc(0) may return null, which callers would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateOrThrow(std::size_t size) {
  void* p = Allocate(size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

FailAllocations::FailAllocations(int k) {
  failFrom = k;
  attempts = 0;
  armed = true;
}

// Leaves attempts as it is, so the count can still be read afterwards.
FailAllocations::~FailAllocations() { armed = false; }

int FailAllocations::Attempts() { return attempts; }

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Called when a constructor throws inside a nothrow new expression.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
