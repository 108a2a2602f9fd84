// SPDX-License-Identifier: GPL-2.0-or-later
// BufferStream: growth figures, wrap-around, reads that end at the array's end, Clear, Reserve.
//
// Every byte written is numbered in write order (its "sequence number") and carries the value
// ByteOf(sequence number), so a test can say both which bytes a Read returns and where in the
// array a byte lies.
#include "buffers/buffer_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

std::uint8_t ByteOf(std::int64_t sequence) { return static_cast<std::uint8_t>(sequence % 251); }

// A repeatable pseudo-random sequence of sizes: next(bound) is in [0, bound).
class SizeSequence {
 public:
  explicit SizeSequence(std::uint32_t seed) : state_(seed) {}
  std::int32_t operator()(std::int32_t bound) {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<std::int32_t>((state_ >> 8) % static_cast<std::uint32_t>(bound));
  }

 private:
  std::uint32_t state_;
};

// Writes and reads numbered bytes and knows which of them the buffer should hold: bytes leave
// in the order they came, so the held ones are the sequence numbers firstHeld_ to next_ - 1.
class NumberedStream {
 public:
  explicit NumberedStream(std::int32_t capacity) : stream_(BufferStream::Create(capacity)) {}

  BufferStream& stream() { return *stream_; }

  // Writes the next n numbered bytes; returns Write's result.
  std::int32_t Write(std::int32_t n) {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) + 1);
    for (std::int32_t i = 0; i < n; ++i) bytes[static_cast<std::size_t>(i)] = ByteOf(next_ + i);
    const std::int32_t result = stream_->Write(bytes.data(), n);
    if (result == n) next_ += n;
    return result;
  }

  // The same through AppendSpace and CommitAppend where AppendSpace offers the room, else
  // Write; returns whether the bytes went in place.
  bool WriteInPlace(std::int32_t n) {
    std::uint8_t* space = stream_->AppendSpace(n);
    if (space == nullptr) {
      Write(n);
      return false;
    }
    for (std::int32_t i = 0; i < n; ++i) space[i] = ByteOf(next_ + i);
    stream_->CommitAppend(n);
    next_ += n;
    return true;
  }

  // Reads up to n bytes and checks count and content.
  void Read(std::int32_t n) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n) + 1, 0xEE);
    const std::int32_t count = stream_->Read(out.data(), n);
    ASSERT_EQ(count, n < held() ? n : held()) << "Read(" << n << ")";
    for (std::int32_t i = 0; i < count; ++i) {
      if (out[static_cast<std::size_t>(i)] != ByteOf(firstHeld_ + i)) {
        FAIL() << "byte " << i << " of Read(" << n << ") is not the expected one";
      }
    }
    ASSERT_EQ(out[static_cast<std::size_t>(count)], 0xEE) << "Read wrote past its count";
    firstHeld_ += count;
  }

  std::int32_t held() const { return static_cast<std::int32_t>(next_ - firstHeld_); }

  // The invariants that tie positions, length and capacity together, and the held bytes in
  // read order starting at readPos.
  void CheckHeld() {
    const BufferStream& s = *stream_;
    const std::int32_t cap = s.GetCapacity();
    const std::int32_t rp = s.GetReadPos();
    const std::int32_t wp = s.GetWritePos();
    const std::int32_t len = s.GetLength();
    ASSERT_EQ(len, held());
    ASSERT_GE(rp, 0);
    ASSERT_LT(rp, cap);
    ASSERT_GE(wp, 0);
    ASSERT_LE(wp, cap);
    if (wp > rp) {
      ASSERT_EQ(len, wp - rp);
    } else if (wp < rp) {
      ASSERT_EQ(len, cap - rp + wp);
    } else {
      ASSERT_TRUE(len == 0 || len == cap) << "equal positions, length " << len;
    }
    std::int32_t index = rp;
    for (std::int32_t i = 0; i < len; ++i, ++index) {
      if (index == cap) index = 0;
      const std::uint8_t expected = ByteOf(firstHeld_ + i);
      if (s.GetArray()[index] != expected) {
        FAIL() << "held byte " << i << " at index " << index << " is " << int{s.GetArray()[index]}
               << ", not " << int{expected};
      }
    }
  }

 private:
  std::unique_ptr<BufferStream> stream_;
  std::int64_t firstHeld_ = 0;
  std::int64_t next_ = 0;
};

struct Snapshot {
  const std::uint8_t* array;
  std::int32_t capacity;
  std::int32_t readPos;
  std::int32_t writePos;
  explicit Snapshot(const BufferStream& s)
      : array(s.GetArray()),
        capacity(s.GetCapacity()),
        readPos(s.GetReadPos()),
        writePos(s.GetWritePos()) {}
};

struct Op {
  enum Kind { kWrite, kRead } kind;
  std::int32_t n;
};
Op W(std::int32_t n) { return {Op::kWrite, n}; }
Op R(std::int32_t n) { return {Op::kRead, n}; }

// count bytes with sequence numbers from firstSequence on lie at array indexes from index on.
struct Span {
  std::int32_t index;
  std::int64_t firstSequence;
  std::int32_t count;
};

struct RingCase {
  std::string name;
  std::int32_t capacity;
  std::vector<Op> ops;
  std::int32_t expectedCapacity;
  std::int32_t expectedReadPos;
  std::int32_t expectedWritePos;
  std::int32_t expectedLength;
  std::vector<Span> layout;
};

class RingTest : public ::testing::TestWithParam<RingCase> {};

TEST_P(RingTest, PositionsCapacityAndBytes) {
  const RingCase& c = GetParam();
  NumberedStream s(c.capacity);
  for (const Op& op : c.ops) {
    if (op.kind == Op::kWrite) {
      ASSERT_EQ(s.Write(op.n), op.n);
    } else {
      ASSERT_NO_FATAL_FAILURE(s.Read(op.n));
    }
    ASSERT_NO_FATAL_FAILURE(s.CheckHeld());
  }
  EXPECT_EQ(s.stream().GetCapacity(), c.expectedCapacity);
  EXPECT_EQ(s.stream().GetReadPos(), c.expectedReadPos);
  EXPECT_EQ(s.stream().GetWritePos(), c.expectedWritePos);
  EXPECT_EQ(s.stream().GetLength(), c.expectedLength);
  for (const Span& span : c.layout) {
    for (std::int32_t i = 0; i < span.count; ++i) {
      ASSERT_EQ(s.stream().GetArray()[span.index + i], ByteOf(span.firstSequence + i))
          << "array index " << span.index + i;
    }
  }
}

// Growth: 3 * capacity + 2 * n + 1024 whenever n exceeds the free space.
const RingCase kGrowthCases[] = {
    {"Write3000Into2048", 2048, {W(3000)}, 13168, 0, 3000, 3000, {{0, 0, 3000}}},
    {"TwoBytesIntoFullPcmBuffer",
     204800,
     {W(204800), W(2)},
     615428,
     0,
     204802,
     204802,
     {{0, 0, 204802}}},
    {"ExactFitDoesNotGrow", 2048, {W(1000), W(1048)}, 2048, 0, 2048, 2048, {{0, 0, 2048}}},
    {"ExactFitAfterWrapDoesNotGrow",
     2048,
     {W(1500), R(1000), W(1548)},
     2048,
     1000,
     1000,
     2048,
     {{1000, 1000, 1048}, {0, 2048, 1000}}},
    // The full, wrapped buffer is re-laid from index 0 in read order.
    {"FullWrappedBufferGrows",
     2048,
     {W(1500), R(1000), W(1548), W(5)},
     7178,
     0,
     2053,
     2053,
     {{0, 1000, 2053}}},
    {"FullWrappedBufferGrowsThenDrains",
     2048,
     {W(1500), R(1000), W(1548), W(5), R(2053)},
     7178,
     2053,
     2053,
     0,
     {}},
    {"WrappedNotFullGrows",
     2048,
     {W(1500), R(1000), W(1000), W(600)},
     8368,
     0,
     2100,
     2100,
     {{0, 1000, 2100}}},
    // An empty buffer copies nothing and keeps its positions.
    {"EmptyBufferGrowsInPlace",
     2048,
     {W(100), R(100), W(3000)},
     13168,
     100,
     3100,
     3000,
     {{100, 100, 3000}}},
    {"GrowsWithWritePosAtEnd", 2048, {W(2048), W(1)}, 7170, 0, 2049, 2049, {{0, 0, 2049}}},
    {"GrowsTwiceInARow",
     2048,
     {W(2048), W(1), W(5200)},
     2 * 7170 + 7170 + 2 * 5200 + 1024,
     0,
     7249,
     7249,
     {{0, 0, 7249}}},
};
INSTANTIATE_TEST_SUITE_P(Growth, RingTest, ::testing::ValuesIn(kGrowthCases),
                         [](const auto& testCase) { return testCase.param.name; });

// Wrap-around and reads at the end of the array.
const RingCase kWrapCases[] = {
    {"WriteWrapsWithoutGrowth",
     2048,
     {W(1948), R(1948), W(300)},
     2048,
     1948,
     200,
     300,
     {{1948, 1948, 100}, {0, 2048, 200}}},
    {"EmptiedBufferKeepsPositions", 2048, {W(1948), R(1948)}, 2048, 1948, 1948, 0, {}},
    {"WriteAtWritePosEqualCapacityWraps",
     2048,
     {W(2048), R(100), W(50)},
     2048,
     100,
     50,
     1998,
     {{100, 100, 1948}, {0, 2048, 50}}},
    {"ReadToEndInOnePieceResetsBoth", 2048, {W(2048), R(2048)}, 2048, 0, 0, 0, {}},
    {"ReadToEndInOnePieceAfterOffset",
     2048,
     {W(1000), R(1000), W(1048), R(1048)},
     2048,
     0,
     0,
     0,
     {}},
    // Two pieces: only readPos wraps; the bytes from index 0 stay held.
    {"ReadToEndInTwoPiecesWrapsReadPosOnly",
     2048,
     {W(1500), R(1000), W(1000), R(1048)},
     2048,
     0,
     452,
     452,
     {{0, 2048, 452}}},
    {"ReadAcrossTheEnd",
     2048,
     {W(1500), R(1000), W(1000), R(1100)},
     2048,
     52,
     452,
     400,
     {{52, 2100, 400}}},
    {"ReadAcrossTheEndOfFullBuffer",
     2048,
     {W(1500), R(1000), W(1548), R(2048)},
     2048,
     1000,
     1000,
     0,
     {}},
    {"ReadFromEmpty", 2048, {R(100)}, 2048, 0, 0, 0, {}},
    {"ReadFromEmptyAfterUse", 2048, {W(10), R(10), R(5)}, 2048, 10, 10, 0, {}},
    {"ReadMoreThanHeld", 2048, {W(30), R(100)}, 2048, 30, 30, 0, {}},
    {"ReadMoreThanHeldInTwoPieces", 2048, {W(2000), R(1990), W(100), R(500)}, 2048, 52, 52, 0, {}},
    {"WriteZeroOnFullBuffer", 2048, {W(2048), W(0)}, 2048, 0, 2048, 2048, {{0, 0, 2048}}},
    {"WriteZeroOnWrappedBuffer",
     2048,
     {W(1500), R(1000), W(1000), W(0)},
     2048,
     1000,
     452,
     1500,
     {{1000, 1000, 1048}, {0, 2048, 452}}},
    {"WriteZeroOnEmptyBuffer", 2048, {W(700), R(700), W(0)}, 2048, 700, 700, 0, {}},
};
INSTANTIATE_TEST_SUITE_P(Wrap, RingTest, ::testing::ValuesIn(kWrapCases),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(BufferStreamTest, CreateGivesAnEmptyBufferOfTheCapacity) {
  for (std::int32_t capacity : {1, 2048, 20480, 204800}) {
    std::unique_ptr<BufferStream> s(BufferStream::Create(capacity));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetCapacity(), capacity);
    EXPECT_EQ(s->GetLength(), 0);
    EXPECT_EQ(s->GetReadPos(), 0);
    EXPECT_EQ(s->GetWritePos(), 0);
    EXPECT_NE(s->GetArray(), nullptr);
  }
}

TEST(BufferStreamTest, ClearKeepsArrayAndCapacity) {
  NumberedStream s(2048);
  ASSERT_EQ(s.Write(1500), 1500);
  s.Read(1000);
  ASSERT_EQ(s.Write(1548), 1548);
  ASSERT_EQ(s.Write(5), 5);  // grows to 7178
  s.Read(3000);
  const std::uint8_t* array = s.stream().GetArray();
  s.stream().Clear();
  EXPECT_EQ(s.stream().GetLength(), 0);
  EXPECT_EQ(s.stream().GetReadPos(), 0);
  EXPECT_EQ(s.stream().GetWritePos(), 0);
  EXPECT_EQ(s.stream().GetCapacity(), 7178);
  EXPECT_EQ(s.stream().GetArray(), array);

  // The next write lands at index 0.
  const std::uint8_t bytes[3] = {7, 8, 9};
  ASSERT_EQ(s.stream().Write(bytes, 3), 3);
  EXPECT_EQ(s.stream().GetArray()[0], 7);
  EXPECT_EQ(s.stream().GetArray()[2], 9);
  std::uint8_t out[3] = {};
  ASSERT_EQ(s.stream().Read(out, 10), 3);
  EXPECT_EQ(out[0], 7);
  EXPECT_EQ(out[1], 8);
  EXPECT_EQ(out[2], 9);
}

// A long pseudo-random mix of writes and reads against the FIFO model, with the invariants
// checked after every step. The sizes are chosen around the capacity so that wraps, exact fits,
// reads ending at the array's end and growths all occur many times.
TEST(BufferStreamTest, RandomMixKeepsFifoOrderAndInvariants) {
  NumberedStream s(16);
  SizeSequence next(12345);
  std::int32_t grows = 0;
  for (int step = 0; step < 6000; ++step) {
    const std::int32_t cap = s.stream().GetCapacity();
    if (next(2) == 0) {
      const std::int32_t free = cap - s.held();
      // Now and then one byte too many, while the array is still small, to force a growth.
      const bool grow = cap < 4000 && next(100) == 0;
      const std::int32_t n = grow ? free + 1 + next(8) : next(free + 1);
      ASSERT_EQ(s.Write(n), n);
      if (s.stream().GetCapacity() != cap) {
        ++grows;
        ASSERT_EQ(s.stream().GetCapacity(), 3 * cap + 2 * n + 1024);
      }
    } else {
      ASSERT_NO_FATAL_FAILURE(s.Read(next(s.held() + 2)));
    }
    ASSERT_NO_FATAL_FAILURE(s.CheckHeld()) << "step " << step;
  }
  EXPECT_GE(grows, 2);
}

// Appending in place must leave the buffer as Write does: the same capacity, positions and held
// bytes after every step of a mix of appends and reads, with in-place appends that end
// exactly at the array's end, and Write taking over where the room would wrap or need growth.
TEST(BufferStreamTest, InPlaceAppendLeavesWhatWriteLeaves) {
  NumberedStream written(16);
  NumberedStream inPlace(16);
  SizeSequence next(777);
  std::int32_t placed = 0;
  std::int32_t fallbacks = 0;
  for (int step = 0; step < 4000; ++step) {
    const BufferStream& w = written.stream();
    if (next(2) == 0) {
      const std::int32_t free = w.GetCapacity() - written.held();
      const std::int32_t n = w.GetCapacity() < 4000 && next(50) == 0 ? free + 1 : next(free + 1);
      written.Write(n);
      if (inPlace.WriteInPlace(n)) {
        ++placed;
      } else {
        ++fallbacks;
      }
    } else {
      const std::int32_t n = next(written.held() + 2);
      ASSERT_NO_FATAL_FAILURE(written.Read(n));
      ASSERT_NO_FATAL_FAILURE(inPlace.Read(n));
    }
    const BufferStream& p = inPlace.stream();
    ASSERT_EQ(p.GetCapacity(), w.GetCapacity()) << "step " << step;
    ASSERT_EQ(p.GetReadPos(), w.GetReadPos()) << "step " << step;
    ASSERT_EQ(p.GetWritePos(), w.GetWritePos()) << "step " << step;
    ASSERT_NO_FATAL_FAILURE(inPlace.CheckHeld()) << "step " << step;
  }
  EXPECT_GT(placed, 100);
  EXPECT_GT(fallbacks, 100);
}

// Reserve(n, step) must leave the buffer as n / step writes of step bytes would: the same
// capacity (the growth chain c -> 3c + 2 * step + 1024) and the same bytes in read order. Where the
// array is re-laid the positions may differ (an empty buffer keeps its positions when it grows, a
// full one is re-laid from 0), which no Read or Write can tell apart.
struct ReserveCase {
  std::string name;
  std::int32_t capacity;
  std::vector<Op> before;
  std::int32_t reserve;
  std::int32_t step = 2;
};

class ReserveTest : public ::testing::TestWithParam<ReserveCase> {};

TEST_P(ReserveTest, MatchesWritesOfOneStep) {
  const ReserveCase& c = GetParam();
  NumberedStream reserved(c.capacity);
  NumberedStream written(c.capacity);
  for (const Op& op : c.before) {
    for (NumberedStream* s : {&reserved, &written}) {
      if (op.kind == Op::kWrite) {
        ASSERT_EQ(s->Write(op.n), op.n);
      } else {
        ASSERT_NO_FATAL_FAILURE(s->Read(op.n));
      }
    }
  }
  const Snapshot before(reserved.stream());
  ASSERT_TRUE(reserved.stream().Reserve(c.reserve, c.step));
  EXPECT_GE(reserved.stream().GetCapacity() - reserved.held(), c.reserve);
  const std::int32_t capacityReserved = reserved.stream().GetCapacity();
  if (capacityReserved == before.capacity) {
    // Room enough already: Reserve changes nothing at all.
    EXPECT_EQ(reserved.stream().GetArray(), before.array);
    EXPECT_EQ(reserved.stream().GetReadPos(), before.readPos);
    EXPECT_EQ(reserved.stream().GetWritePos(), before.writePos);
  }
  ASSERT_NO_FATAL_FAILURE(reserved.CheckHeld());
  for (std::int32_t i = 0; i < c.reserve / c.step; ++i) {
    ASSERT_EQ(reserved.Write(c.step), c.step);
    ASSERT_EQ(written.Write(c.step), c.step);
  }
  EXPECT_EQ(reserved.stream().GetCapacity(), capacityReserved) << "reserved room was not enough";
  EXPECT_EQ(written.stream().GetCapacity(), capacityReserved);
  EXPECT_EQ(reserved.stream().GetLength(), written.stream().GetLength());
  // Both hold the same numbered bytes in the same order (each is checked against its model,
  // and the two models saw the same writes and reads).
  ASSERT_NO_FATAL_FAILURE(reserved.CheckHeld());
  ASSERT_NO_FATAL_FAILURE(written.CheckHeld());
  for (NumberedStream* s : {&reserved, &written})
    ASSERT_NO_FATAL_FAILURE(s->Read(c.reserve + 4096));
}

const ReserveCase kReserveCases[] = {
    {"FitsWithoutGrowth", 2048, {W(1000)}, 1048},
    {"FitsWithoutGrowthAcrossTheEnd", 2048, {W(1500), R(1000)}, 1548},
    {"ZeroBytes", 2048, {W(2048)}, 0},
    {"OneGrowthFromFullPcmBuffer", 204800, {W(204800)}, 2},
    {"OneGrowthFromWrappedBuffer", 2048, {W(1500), R(1000), W(1000)}, 1000},
    {"OneGrowthWithEvenShortfall", 2048, {W(2000)}, 50},
    {"SeveralGrowths", 2048, {W(1500), R(1000), W(1000)}, 100000},
    {"SeveralGrowthsFromEmptyWithOffset", 2048, {W(600), R(600)}, 40000},
    {"OddFreeSpace", 2047, {W(2046)}, 2},
    {"OddFreeSpaceAndLargeRequest", 2047, {W(1001)}, 10000},
    {"PcmFrameIntoPartlyFullPcmBuffer", 204800, {W(200000)}, 4608},
    {"FourByteStepsSeveralGrowths", 2048, {W(2000)}, 40000, 4},
    {"OneByteStepsOddRequest", 2047, {W(1001)}, 10001, 1},
};
INSTANTIATE_TEST_SUITE_P(Reserve, ReserveTest, ::testing::ValuesIn(kReserveCases),
                         [](const auto& testCase) { return testCase.param.name; });

}  // namespace
