// SPDX-License-Identifier: GPL-2.0-or-later
// TimeCodeBufferStream: time-code look-ups as tables of pushed records, look-ups and the records
// left behind; pushes, Reset and destruction.
#include "buffers/time_code_buffer_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Code {
  std::int64_t timeStamp;
  std::int32_t byteCount;
  bool operator==(const Code& other) const {
    return timeStamp == other.timeStamp && byteCount == other.byteCount;
  }
};

std::ostream& operator<<(std::ostream& os, const Code& c) {
  return os << "{" << c.timeStamp << ", " << c.byteCount << "}";
}

// The list, front to back, checking the back links on the way.
std::vector<Code> Codes(const TimeCodeBufferStream& s) {
  std::vector<Code> codes;
  const TimeCodeRecord* previous = nullptr;
  for (const TimeCodeRecord* r = s.FirstTimeCode(); r != nullptr; r = r->next) {
    EXPECT_EQ(r->prev, previous) << "broken back link at record " << codes.size();
    codes.push_back({r->timeStamp, r->byteCount});
    previous = r;
  }
  return codes;
}

std::unique_ptr<TimeCodeBufferStream> WithRecords(const std::vector<Code>& records) {
  std::unique_ptr<TimeCodeBufferStream> s(TimeCodeBufferStream::Create());
  for (const Code& r : records) {
    const std::vector<std::uint8_t> bytes(static_cast<std::size_t>(r.byteCount) + 1, 0x5A);
    EXPECT_EQ(s->WriteTimeCoded(bytes.data(), r.byteCount, r.timeStamp), r.byteCount);
  }
  return s;
}

struct Lookup {
  std::int32_t n;
  std::int64_t expected;
  std::vector<Code> remaining;
};

struct ConsumeCase {
  std::string name;
  std::vector<Code> records;
  std::vector<Lookup> lookups;
};

class ConsumeTimeCodeTest : public ::testing::TestWithParam<ConsumeCase> {};

TEST_P(ConsumeTimeCodeTest, ResultsAndRemainingRecords) {
  const ConsumeCase& c = GetParam();
  std::unique_ptr<TimeCodeBufferStream> s = WithRecords(c.records);
  ASSERT_EQ(Codes(*s), c.records);
  const std::int32_t ringLength = s->GetLength();
  for (std::size_t i = 0; i < c.lookups.size(); ++i) {
    const Lookup& l = c.lookups[i];
    EXPECT_EQ(s->ConsumeTimeCode(l.n), l.expected) << "look-up " << i << ": n = " << l.n;
    EXPECT_EQ(Codes(*s), l.remaining) << "after look-up " << i << ": n = " << l.n;
  }
  // Look-ups account for bytes; they never take any out of the ring.
  EXPECT_EQ(s->GetLength(), ringLength);
}

const ConsumeCase kConsumeCases[] = {
    {"PartThenRestThenBeyondAll",
     {{0, 1000}, {500000, 1000}},
     {{400, 0, {{-1, 600}, {500000, 1000}}}, {600, -1, {{500000, 1000}}}, {1500, 500000, {}}}},
    {"FirstUnusedStampAmongConsumedRecords",
     {{-1, 500}, {700000, 500}, {900000, 500}},
     {{1200, 700000, {{900000, 300}}}, {300, 900000, {}}}},
    {"PartlyConsumedRecordHandsOutLater",
     {{-1, 100}, {-1, 100}, {20, 100}},
     {{250, -1, {{20, 50}}}, {50, 20, {}}}},
    {"ExactEndOfFrontRecord", {{5, 100}, {6, 100}}, {{100, 5, {{6, 100}}}, {100, 6, {}}}},
    {"ZeroChangesNothing",
     {{5, 100}, {6, 100}},
     {{0, -1, {{5, 100}, {6, 100}}}, {1, 5, {{-1, 99}, {6, 100}}}, {0, -1, {{-1, 99}, {6, 100}}}}},
    {"EmptyList", {}, {{100, -1, {}}, {0, -1, {}}}},
    {"StampHandedOutOnce", {{7, 300}}, {{100, 7, {{-1, 200}}}, {100, -1, {{-1, 100}}}}},
    // Of the records consumed completely, only the first stamp of 0 or more counts.
    {"LaterStampsOfRemovedRecordsDropped",
     {{-1, 10}, {30, 10}, {40, 10}, {50, 10}},
     {{35, 30, {{50, 5}}}, {5, 50, {}}}},
    {"ExactEndOfSeveralRecords", {{-1, 10}, {-1, 10}, {40, 10}, {50, 10}}, {{30, 40, {{50, 10}}}}},
    // Zero is a time stamp like any other.
    {"ZeroStampOfLaterRecord", {{-1, 10}, {0, 10}, {9, 10}}, {{25, 0, {{9, 5}}}}},
    // A stamp below -1 is returned only from the front record.
    {"NegativeStampInFrontReturned", {{-5, 10}, {8, 10}}, {{15, -5, {{8, 5}}}}},
    {"NegativeStampLaterPassedOver", {{-1, 10}, {-5, 10}, {9, 10}}, {{30, 9, {}}}},
    {"NegativeStampLaterOnlyOne", {{-1, 10}, {-5, 10}}, {{30, -1, {}}}},
    // Records of zero bytes are removed by the first look-up that reaches them.
    {"ZeroByteRecords", {{11, 0}, {12, 0}, {13, 10}}, {{5, 11, {{13, 5}}}, {5, 13, {}}}},
    {"ZeroByteRecordAfterExactEnd", {{11, 10}, {12, 0}, {13, 10}}, {{10, 11, {{12, 0}, {13, 10}}}}},
    {"LargeStamps",
     {{INT64_MAX, 1}, {INT64_MAX - 1, 1}},
     {{1, INT64_MAX, {{INT64_MAX - 1, 1}}}, {1, INT64_MAX - 1, {}}}},
};
INSTANTIATE_TEST_SUITE_P(Table, ConsumeTimeCodeTest, ::testing::ValuesIn(kConsumeCases),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(TimeCodeBufferStreamTest, CreateGivesEmptyRingOf20480) {
  std::unique_ptr<TimeCodeBufferStream> s(TimeCodeBufferStream::Create());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetCapacity(), 20480);
  EXPECT_EQ(s->GetLength(), 0);
  EXPECT_EQ(s->FirstTimeCode(), nullptr);
}

TEST(TimeCodeBufferStreamTest, PushGrowsRingAndAppendsOneRecord) {
  std::unique_ptr<TimeCodeBufferStream> s(TimeCodeBufferStream::Create());
  std::vector<std::uint8_t> bytes(30000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_EQ(s->WriteTimeCoded(bytes.data(), 30000, 123456789), 30000);
  EXPECT_EQ(s->GetCapacity(), 122464);
  EXPECT_EQ(s->GetLength(), 30000);
  EXPECT_EQ(Codes(*s), (std::vector<Code>{{123456789, 30000}}));
  std::vector<std::uint8_t> out(30000);
  ASSERT_EQ(s->Read(out.data(), 30000), 30000);
  EXPECT_EQ(out, bytes);
  // Reading bytes leaves the record alone.
  EXPECT_EQ(Codes(*s), (std::vector<Code>{{123456789, 30000}}));
}

TEST(TimeCodeBufferStreamTest, PushKeepsStampsUnchanged) {
  std::unique_ptr<TimeCodeBufferStream> s(TimeCodeBufferStream::Create());
  const std::uint8_t bytes[4] = {1, 2, 3, 4};
  ASSERT_EQ(s->WriteTimeCoded(bytes, 4, -1), 4);
  ASSERT_EQ(s->WriteTimeCoded(bytes, 0, 77), 0);  // no byte, but a record
  ASSERT_EQ(s->WriteTimeCoded(bytes, 2, INT64_MIN), 2);
  ASSERT_EQ(s->WriteTimeCoded(bytes + 1, 3, 0), 3);
  EXPECT_EQ(s->GetLength(), 9);
  EXPECT_EQ(Codes(*s), (std::vector<Code>{{-1, 4}, {77, 0}, {INT64_MIN, 2}, {0, 3}}));
  std::uint8_t out[9] = {};
  ASSERT_EQ(s->Read(out, 9), 9);
  const std::uint8_t expected[9] = {1, 2, 3, 4, 1, 2, 2, 3, 4};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out[i], expected[i]) << i;
}

TEST(TimeCodeBufferStreamTest, ResetDropsBytesAndRecordsKeepsCapacity) {
  std::unique_ptr<TimeCodeBufferStream> s(TimeCodeBufferStream::Create());
  std::vector<std::uint8_t> bytes(30000, 0x11);
  ASSERT_EQ(s->WriteTimeCoded(bytes.data(), 30000, 1), 30000);
  ASSERT_EQ(s->WriteTimeCoded(bytes.data(), 100, 2), 100);
  std::uint8_t out[50];
  ASSERT_EQ(s->Read(out, 50), 50);
  s->Reset();
  EXPECT_EQ(s->GetLength(), 0);
  EXPECT_EQ(s->GetReadPos(), 0);
  EXPECT_EQ(s->GetWritePos(), 0);
  EXPECT_EQ(s->GetCapacity(), 122464);
  EXPECT_EQ(s->FirstTimeCode(), nullptr);
  EXPECT_EQ(s->ConsumeTimeCode(10), -1);

  // Usable as new afterwards.
  ASSERT_EQ(s->WriteTimeCoded(bytes.data(), 10, 5), 10);
  EXPECT_EQ(Codes(*s), (std::vector<Code>{{5, 10}}));
  EXPECT_EQ(s->ConsumeTimeCode(10), 5);
  EXPECT_EQ(s->FirstTimeCode(), nullptr);
}

constexpr std::int32_t kLimit = TimeCodeBufferStream::kTimeCodeLimit;

// n records of one byte each, stamped first, first + 1, ...
void PushOneByteRecords(TimeCodeBufferStream& s, std::int32_t n, std::int64_t first) {
  const std::uint8_t byte = 0;
  for (std::int32_t i = 0; i < n; ++i) ASSERT_EQ(s.WriteTimeCoded(&byte, 1, first + i), 1);
}

// Bytes used up without a look-up keep their records while the list is within the limit; over
// it, the oldest of them go, unused, and records of bytes not used up yet never do.
TEST(TimeCodeBufferStreamTest, UsedUpRecordsDroppedOnlyOverTheLimit) {
  std::unique_ptr<TimeCodeBufferStream> s(TimeCodeBufferStream::Create());
  PushOneByteRecords(*s, kLimit, 0);
  s->NoteBytesUsed(kLimit);
  EXPECT_EQ(s->TimeCodeCount(), kLimit);
  EXPECT_EQ(s->FirstTimeCode()->timeStamp, 0);

  // Pushes may take the list over the limit; the next note of used bytes takes it back.
  PushOneByteRecords(*s, 100, kLimit);
  EXPECT_EQ(s->TimeCodeCount(), kLimit + 100);
  s->NoteBytesUsed(0);
  EXPECT_EQ(s->TimeCodeCount(), kLimit);
  EXPECT_EQ(s->ConsumeTimeCode(1), 100) << "the 100 oldest records went";

  // Far over the limit with few bytes used up: only the used-up ones go.
  s->Reset();
  PushOneByteRecords(*s, 3 * kLimit, 0);
  s->NoteBytesUsed(10);
  EXPECT_EQ(s->TimeCodeCount(), 3 * kLimit - 10);
  EXPECT_EQ(s->ConsumeTimeCode(1), 10);
  s->NoteBytesUsed(0);
  EXPECT_EQ(s->TimeCodeCount(), 3 * kLimit - 11) << "a look-up took the used byte";

  // Reset forgets the bytes used before it.
  s->NoteBytesUsed(2 * kLimit);
  s->Reset();
  PushOneByteRecords(*s, 2 * kLimit, 0);
  s->NoteBytesUsed(0);
  EXPECT_EQ(s->TimeCodeCount(), 2 * kLimit);
}

TEST(TimeCodeBufferStreamTest, RecordUsedUpInPartKeepsItsStamp) {
  std::unique_ptr<TimeCodeBufferStream> s(TimeCodeBufferStream::Create());
  const std::vector<std::uint8_t> bytes(10, 0);
  ASSERT_EQ(s->WriteTimeCoded(bytes.data(), 10, 77), 10);
  PushOneByteRecords(*s, kLimit, 1000);
  s->NoteBytesUsed(4);
  EXPECT_EQ(s->TimeCodeCount(), kLimit + 1);
  EXPECT_EQ(s->FirstTimeCode()->byteCount, 6);
  EXPECT_EQ(s->ConsumeTimeCode(7), 77);
  EXPECT_EQ(s->FirstTimeCode()->timeStamp, 1001);
}

// Driven as the decoder drives it (each pass uses up some of the bytes not used up yet, and
// only a pass with output looks them up, with its own count or, after a pass that had nothing
// to do, the previous one), the list gives the same time stamps as a list that never drops a
// record, until that one first goes over the limit; and it never holds more than the limit or
// one record per byte not used up yet.
TEST(TimeCodeBufferStreamTest, SameStampsAsWithoutDroppingWithinTheLimit) {
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    std::mt19937 random(seed);
    auto below = [&random](std::uint32_t n) { return static_cast<std::int32_t>(random() % n); };
    std::unique_ptr<TimeCodeBufferStream> subject(TimeCodeBufferStream::Create());
    std::unique_ptr<TimeCodeBufferStream> reference(TimeCodeBufferStream::Create());
    const std::vector<std::uint8_t> bytes(64, 0);
    std::int64_t unused = 0;  // bytes pushed and not used up yet
    std::int32_t lastCount = 0;
    bool compared = false;
    bool within = true;  // the reference has stayed within the limit so far
    for (int step = 0; step < 30000; ++step) {
      if (below(3) != 0) {
        const std::int32_t n = 1 + below(seed % 2 == 0 ? 2 : 60);
        const std::int64_t stamp = below(4) == 0 ? -1 : step * 1000 + below(1000);
        ASSERT_EQ(subject->WriteTimeCoded(bytes.data(), n, stamp), n);
        ASSERT_EQ(reference->WriteTimeCoded(bytes.data(), n, stamp), n);
        unused += n;
        continue;
      }
      const std::int32_t used =
          below(5) == 0 ? 0
                        : static_cast<std::int32_t>(below(static_cast<std::uint32_t>(unused) + 1));
      unused -= used;
      if (used != 0) lastCount = used;
      if (below(3) == 0) {  // a pass with output
        const std::int64_t stamp = subject->ConsumeTimeCode(lastCount);
        const std::int64_t expected = reference->ConsumeTimeCode(lastCount);
        if (within) {
          ASSERT_EQ(stamp, expected) << "seed " << seed << ", step " << step;
          compared = true;
        }
      }
      subject->NoteBytesUsed(used);
      within = within && reference->TimeCodeCount() <= kLimit;
      if (within) {
        ASSERT_EQ(subject->TimeCodeCount(), reference->TimeCodeCount())
            << "seed " << seed << ", step " << step;
      }
      ASSERT_LE(subject->TimeCodeCount(), std::max<std::int64_t>(kLimit, unused))
          << "seed " << seed << ", step " << step;
    }
    EXPECT_TRUE(compared);
    EXPECT_FALSE(within) << "seed " << seed << ": the limit was never reached";
  }
}

// Records left behind must be freed by the destructor reached through the base class; the
// sanitizer build reports a leak otherwise.
TEST(TimeCodeBufferStreamTest, DeleteThroughBaseFreesRecords) {
  TimeCodeBufferStream* s = TimeCodeBufferStream::Create();
  const std::uint8_t bytes[8] = {};
  for (int i = 0; i < 5; ++i) ASSERT_EQ(s->WriteTimeCoded(bytes, 8, i), 8);
  BufferStream* base = s;
  delete base;
}

}  // namespace
