// SPDX-License-Identifier: GPL-2.0-or-later
// TimeCodeBufferStream: time-code look-ups as tables of pushed records, look-ups and the records
// left behind; pushes, Reset and destruction.
#include "buffers/time_code_buffer_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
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
