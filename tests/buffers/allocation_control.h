// SPDX-License-Identifier: GPL-2.0-or-later
// Global allocation operators that can be told to fail, for the tests of what happens when
// memory is short.
//
// A program that links allocation_control.cpp has its global operator new / new[] (throwing and
// nothrow forms) and the matching deletes replaced by malloc-based ones. While a
// FailAllocations object lives, allocations are counted from its creation; the k-th and every
// later one fails (null from the nothrow forms, std::bad_alloc from the others). Keep such a
// program apart from the other tests: the replacement applies to the whole executable.
//
//   std::int32_t result;
//   {
//     FailAllocations fail(1);        // the first allocation from here on fails
//     result = stream->Write(p, n);
//   }                                 // memory is back
//   EXPECT_EQ(result, BufferStream::kWriteFailed);
//
// Do no test assertions while a failure is armed: the test framework allocates too.
#ifndef MPADEC_TESTS_ALLOCATION_CONTROL_H
#define MPADEC_TESTS_ALLOCATION_CONTROL_H

class FailAllocations {
 public:
  // Fails the k-th allocation from now on and every later one; k <= 0 or a very large k only
  // counts.
  explicit FailAllocations(int k);
  ~FailAllocations();
  // Allocations attempted since this object was created, the failed ones included.
  static int Attempts();

  FailAllocations(const FailAllocations&) = delete;
  FailAllocations& operator=(const FailAllocations&) = delete;
};

#endif  // MPADEC_TESTS_ALLOCATION_CONTROL_H
