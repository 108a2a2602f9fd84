// SPDX-License-Identifier: GPL-2.0-or-later
// Refused growths leave the buffers exactly as they were. Runs with the failing allocation
// operators of fail_alloc.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "buffers/buffer_stream.h"
#include "buffers/time_code_buffer_stream.h"
#include "fail_alloc.h"

namespace {

// Everything observable about a buffer, its held bytes included.
struct Snapshot {
  const std::uint8_t* array;
  std::int32_t capacity;
  std::int32_t length;
  std::int32_t readPos;
  std::int32_t writePos;
  std::vector<std::uint8_t> wholeArray;

  explicit Snapshot(const BufferStream& s)
      : array(s.GetArray()),
        capacity(s.GetCapacity()),
        length(s.GetLength()),
        readPos(s.GetReadPos()),
        writePos(s.GetWritePos()),
        wholeArray(s.GetArray(), s.GetArray() + s.GetCapacity()) {}
};

void ExpectUnchanged(const BufferStream& s, const Snapshot& before) {
  EXPECT_EQ(s.GetArray(), before.array);
  EXPECT_EQ(s.GetCapacity(), before.capacity);
  EXPECT_EQ(s.GetLength(), before.length);
  EXPECT_EQ(s.GetReadPos(), before.readPos);
  EXPECT_EQ(s.GetWritePos(), before.writePos);
  EXPECT_EQ(std::memcmp(s.GetArray(), before.wholeArray.data(), before.wholeArray.size()), 0)
      << "array contents changed";
}

// A full buffer whose bytes wrap: readPos = writePos = 1000, bytes 0, 1, 2, ... from index 1000.
std::unique_ptr<BufferStream> FullWrapped() {
  std::unique_ptr<BufferStream> s(BufferStream::Create(2048));
  std::vector<std::uint8_t> bytes(1548);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(s->Write(bytes.data(), 1500), 1500);
  EXPECT_EQ(s->Read(bytes.data(), 1000), 1000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i + 3);
  EXPECT_EQ(s->Write(bytes.data(), 1548), 1548);
  EXPECT_EQ(s->GetLength(), 2048);
  EXPECT_EQ(s->GetReadPos(), 1000);
  return s;
}

TEST(AllocationFailureTest, RefusedGrowthLeavesBufferUnchanged) {
  std::unique_ptr<BufferStream> s = FullWrapped();
  const Snapshot before(*s);
  const std::uint8_t more[5] = {1, 2, 3, 4, 5};
  std::int32_t result;
  int tries;
  {
    FailAllocations fail(1);
    result = s->Write(more, 5);
    tries = FailAllocations::Attempts();
  }
  EXPECT_EQ(result, BufferStream::kWriteFailed);
  EXPECT_EQ(tries, 1);
  ExpectUnchanged(*s, before);

  // A write that fits needs no allocation and still works.
  std::vector<std::uint8_t> out(2048);
  ASSERT_EQ(s->Read(out.data(), 5), 5);
  {
    FailAllocations fail(1);
    result = s->Write(more, 5);
    tries = FailAllocations::Attempts();
  }
  EXPECT_EQ(result, 5);
  EXPECT_EQ(tries, 0);

  // With memory back, the same write grows as usual.
  ASSERT_EQ(s->Write(more, 5), 5);
  EXPECT_EQ(s->GetCapacity(), 3 * 2048 + 2 * 5 + 1024);
  EXPECT_EQ(s->GetLength(), 2053);
}

TEST(AllocationFailureTest, RefusedReserveLeavesBufferUnchanged) {
  std::unique_ptr<BufferStream> s = FullWrapped();
  const Snapshot before(*s);
  bool reserved;
  {
    FailAllocations fail(1);
    reserved = s->Reserve(4608, 2);
  }
  EXPECT_FALSE(reserved);
  ExpectUnchanged(*s, before);
}

// The growth chain c -> 3c + 1026 from 2048 passes INT32_MAX long before the room asked for.
TEST(AllocationFailureTest, ReserveBeyond32BitsIsRefusedWithoutAllocating) {
  std::unique_ptr<BufferStream> s = FullWrapped();
  const Snapshot before(*s);
  bool reserved;
  int tries;
  {
    FailAllocations fail(0);  // count only
    reserved = s->Reserve(std::numeric_limits<std::int32_t>::max(), 1);
    tries = FailAllocations::Attempts();
  }
  EXPECT_FALSE(reserved);
  EXPECT_EQ(tries, 0);
  ExpectUnchanged(*s, before);
}

// A growth to 3 * capacity + 2 * n + 1024 > INT32_MAX is refused before anything is allocated
// or copied: the source here is far shorter than n, and any read of it beyond its end would be
// a fault (the sanitizer build reports it).
TEST(AllocationFailureTest, GrowthBeyond32BitsIsRefusedWithoutTouchingMemory) {
  struct Case {
    std::int32_t n;
    bool full;
  };
  for (const Case& c :
       {Case{1100000000, true}, Case{1100000000, false},
        Case{std::numeric_limits<std::int32_t>::max(), false}, Case{1073741312, false}}) {
    // 1073741312: 3 * 2048 + 2 * n + 1024 = 2147489792, just past INT32_MAX.
    std::unique_ptr<BufferStream> s = FullWrapped();
    if (!c.full) {
      std::vector<std::uint8_t> out(2048);
      ASSERT_EQ(s->Read(out.data(), 1200), 1200);
    }
    const Snapshot before(*s);
    const std::uint8_t tiny[4] = {9, 9, 9, 9};
    std::int32_t result;
    int tries;
    {
      FailAllocations fail(0);  // count only
      result = s->Write(tiny, c.n);
      tries = FailAllocations::Attempts();
    }
    EXPECT_EQ(result, BufferStream::kWriteFailed) << c.n;
    EXPECT_EQ(tries, 0) << c.n;
    ExpectUnchanged(*s, before);
  }
}

TEST(AllocationFailureTest, CreateReturnsNullWhenMemoryIsShort) {
  for (int k = 1; k <= 2; ++k) {
    BufferStream* plain;
    int plainTries;
    {
      FailAllocations fail(k);
      plain = BufferStream::Create(2048);
      plainTries = FailAllocations::Attempts();
    }
    EXPECT_EQ(plain, nullptr) << "allocation " << k << " failing";
    EXPECT_EQ(plainTries, k);
    TimeCodeBufferStream* coded;
    int codedTries;
    {
      FailAllocations fail(k);
      coded = TimeCodeBufferStream::Create();
      codedTries = FailAllocations::Attempts();
    }
    EXPECT_EQ(coded, nullptr) << "allocation " << k << " failing";
    EXPECT_EQ(codedTries, k);
  }
  // Two allocations are all it takes.
  BufferStream* s;
  {
    FailAllocations fail(3);
    s = BufferStream::Create(2048);
  }
  EXPECT_NE(s, nullptr);
  delete s;
}

// A push is all or nothing: when either the record or the ring's growth cannot be allocated,
// neither bytes nor record are stored, and the look-ups see the list as it was.
TEST(AllocationFailureTest, RefusedPushStoresNeitherBytesNorRecord) {
  for (int k = 1; k <= 2; ++k) {
    std::unique_ptr<TimeCodeBufferStream> s(TimeCodeBufferStream::Create());
    std::vector<std::uint8_t> bytes(30000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
    ASSERT_EQ(s->WriteTimeCoded(bytes.data(), 20000, 100), 20000);
    ASSERT_EQ(s->Read(bytes.data() + 20000, 500), 500);
    const Snapshot before(*s);
    const TimeCodeRecord* first = s->FirstTimeCode();
    std::int32_t result;
    int tries;
    {
      // Allocation 1 is one of the record and the grown array, allocation 2 the other.
      FailAllocations fail(k);
      result = s->WriteTimeCoded(bytes.data(), 1000, 200);
      tries = FailAllocations::Attempts();
    }
    EXPECT_EQ(result, BufferStream::kWriteFailed) << "allocation " << k << " failing";
    EXPECT_EQ(tries, k) << "allocation " << k << " failing";
    ExpectUnchanged(*s, before);
    ASSERT_EQ(s->FirstTimeCode(), first);
    EXPECT_EQ(first->next, nullptr) << "a record was stored";
    EXPECT_EQ(first->timeStamp, 100);
    EXPECT_EQ(first->byteCount, 20000);

    // A push that fits needs only the record; refusing it stores nothing either.
    if (k == 1) {
      std::int32_t fits;
      std::int32_t empty;
      {
        FailAllocations fail(1);
        fits = s->WriteTimeCoded(bytes.data(), 100, 300);
        empty = s->WriteTimeCoded(bytes.data(), 0, 400);
      }
      EXPECT_EQ(fits, BufferStream::kWriteFailed);
      EXPECT_EQ(empty, BufferStream::kWriteFailed);
      ExpectUnchanged(*s, before);
      EXPECT_EQ(first->next, nullptr) << "a record was stored";
    }

    // The look-ups go on from where they were.
    EXPECT_EQ(s->ConsumeTimeCode(20000), 100);
    EXPECT_EQ(s->FirstTimeCode(), nullptr);
  }
}

}  // namespace
