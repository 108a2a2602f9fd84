// SPDX-License-Identifier: GPL-2.0-or-later
// The little of the C++ runtime that the DLL's code uses, over the C runtime (msvcrt).
//
// The DLL links no libstdc++, no unwinder and no thread library (src/CMakeLists.txt): linked in
// statically, each takes something from the process when the DLL loads and gives it back never,
// not even when the DLL is freed (a TLS index, a semaphore handle, an exception arena), so a host
// that loads and frees the plug-in again and again would run out of them. The plug-in's code
// throws nothing and allocates only through the nothrow forms of new, which are all it needs.
#include <cstdlib>
#include <new>

// The object that names the nothrow forms, defined as the standard library defines it.
namespace std {
extern const nothrow_t nothrow;
const nothrow_t nothrow{};
}  // namespace std

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size != 0 ? size : 1);
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
