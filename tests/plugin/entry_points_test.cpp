// SPDX-License-Identifier: GPL-2.0-or-later
// Argument handling of the entry points, checked against the instance's own state: what
// PushInput stores for each kind of sample, what the ignored arguments and host-owned bytes
// change (nothing), and what a refused allocation makes of PushInput and CreateDecoder.
//
// Runs with the failing allocation operators of fail_alloc.cpp.
#include "plugin/entry_points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "buffers/time_code_buffer_stream.h"
#include "decoder/mpa_decoder.h"
#include "decoder_test_seam.h"
#include "fail_alloc.h"
#include "plugin/decoder_info.h"
#include "stream_description.h"
#include "test_stream.h"

namespace {

using mpadec_test::kTestChannels;
using mpadec_test::kTestSampleRate;

StreamDescription Description() {
  return mpadec_test::MakeDescription(kTestSampleRate, kTestChannels);
}

struct Code {
  std::int64_t timeStamp;
  std::int32_t byteCount;
  bool operator==(const Code& o) const {
    return timeStamp == o.timeStamp && byteCount == o.byteCount;
  }
};
std::ostream& operator<<(std::ostream& os, const Code& c) {
  return os << "{" << c.timeStamp << ", " << c.byteCount << "}";
}

// What the instance's input buffer holds: its bytes (read without taking them) and records.
struct Input {
  std::vector<std::uint8_t> bytes;
  std::vector<Code> codes;
};

Input InputOf(DecoderHandle handle) {
  const TimeCodeBufferStream& in = MpaDecoderTestSeam::Input(MpaDecoderTestSeam::Of(handle));
  Input result;
  for (std::int32_t i = 0; i < in.GetLength(); ++i) {
    result.bytes.push_back(in.GetArray()[(in.GetReadPos() + i) % in.GetCapacity()]);
  }
  for (const TimeCodeRecord* r = in.FirstTimeCode(); r != nullptr; r = r->next) {
    result.codes.push_back({r->timeStamp, r->byteCount});
  }
  return result;
}

// The sample with a few bytes of slack on either side, so that a read outside the sample's
// own bytes would be seen by the sanitizer build as a buffer overflow.
constexpr std::uint32_t kDataBytes = 100;

struct PushCase {
  std::string name;
  bool nullSample;
  bool nullData;
  std::uint32_t dataSize;
  std::uint32_t dataOffset;
  std::int64_t timeStamp;
  std::uint32_t expected;
  // Bytes expected to be appended: data[storedFrom] to data[dataSize - 1]; none when negative.
  std::int32_t storedFrom;
};

class PushInputTest : public ::testing::TestWithParam<PushCase> {};

TEST_P(PushInputTest, ResultStoredBytesAndTimeCode) {
  const PushCase& c = GetParam();
  const StreamDescription description = Description();
  DecoderHandle decoder = CreateDecoder(&description, 0);
  ASSERT_NE(decoder, nullptr);
  // Something already buffered, which no refused push may disturb.
  const std::uint8_t earlier[3] = {0xE1, 0xE2, 0xE3};
  InputSample first;
  std::memset(&first, 0, sizeof first);
  first.timeStamp = 42;
  first.data = earlier;
  first.dataSize = 3;
  ASSERT_EQ(PushInput(decoder, &first), 0u);
  const Input before = InputOf(decoder);

  std::vector<std::uint8_t> data(kDataBytes);
  for (std::uint32_t i = 0; i < kDataBytes; ++i) data[i] = static_cast<std::uint8_t>(i + 1);
  InputSample sample;
  std::memset(&sample, 0x77, sizeof sample);
  sample.timeStamp = c.timeStamp;
  sample.data = c.nullData ? nullptr : data.data();
  sample.dataSize = c.dataSize;
  sample.dataOffset = c.dataOffset;
  InputSample copy;
  std::memcpy(&copy, &sample, sizeof sample);

  EXPECT_EQ(PushInput(decoder, c.nullSample ? nullptr : &sample), c.expected);
  EXPECT_EQ(std::memcmp(&sample, &copy, sizeof sample), 0) << "the sample was written to";

  Input expected = before;
  if (c.storedFrom >= 0) {
    expected.bytes.insert(expected.bytes.end(), data.begin() + c.storedFrom,
                          data.begin() + c.dataSize);
    expected.codes.push_back({c.timeStamp, static_cast<std::int32_t>(c.dataSize) - c.storedFrom});
  }
  const Input after = InputOf(decoder);
  EXPECT_EQ(after.bytes, expected.bytes);
  EXPECT_EQ(after.codes, expected.codes);
  DestroyDecoder(decoder);
}

const PushCase kPushCases[] = {
    {"NullSample", true, false, 0, 0, 0, 1, -1},
    {"ZeroSize", false, false, 0, 0, 7, 1, -1},
    {"ZeroSizeWithOffset", false, false, 0, 5, 7, 1, -1},
    {"ZeroSizeNullData", false, true, 0, 0, 7, 1, -1},
    {"OffsetAtEnd", false, false, 100, 100, 7, 1, -1},
    {"OffsetAtEndNullData", false, true, 100, 100, 7, 1, -1},
    // An offset past the valid bytes is refused, and nothing at data is read.
    {"OffsetPastEnd", false, false, 100, 101, 7, 1, -1},
    {"OffsetFarPastEnd", false, false, 100, 0xFFFFFFFFu, 7, 1, -1},
    {"OffsetPastEndNullData", false, true, 100, 101, 7, 1, -1},
    // No data: 0, but nothing pushed and no time code recorded.
    {"NullData", false, true, 100, 40, 7, 0, -1},
    {"NullDataNoOffset", false, true, 100, 0, 7, 0, -1},
    {"Remainder", false, false, 100, 40, 123456789, 0, 40},
    {"WholeSample", false, false, 100, 0, 5, 0, 0},
    {"LastByte", false, false, 100, 99, 5, 0, 99},
    {"NoTimePassedOn", false, false, 100, 40, -1, 0, 40},
    {"ZeroTime", false, false, 100, 40, 0, 0, 40},
    {"NegativeTimePassedOn", false, false, 100, 40, std::numeric_limits<std::int64_t>::min(), 0,
     40},
    {"LargestTime", false, false, 100, 40, std::numeric_limits<std::int64_t>::max(), 0, 40},
};
INSTANTIATE_TEST_SUITE_P(Table, PushInputTest, ::testing::ValuesIn(kPushCases),
                         [](const auto& testCase) { return testCase.param.name; });

// A count too large for the buffer's signed sizes is refused before anything is read: the
// data here is 100 bytes long, whatever dataSize claims.
TEST(EntryPointsTest, PushOfMoreThan2GiBIsRefused) {
  const StreamDescription description = Description();
  DecoderHandle decoder = CreateDecoder(&description, 0);
  ASSERT_NE(decoder, nullptr);
  std::vector<std::uint8_t> data(kDataBytes);
  InputSample sample;
  std::memset(&sample, 0, sizeof sample);
  sample.data = data.data();
  for (std::uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
    sample.dataSize = size;
    sample.dataOffset = 0;
    EXPECT_EQ(PushInput(decoder, &sample), 1u) << size;
  }
  EXPECT_TRUE(InputOf(decoder).bytes.empty());
  EXPECT_TRUE(InputOf(decoder).codes.empty());
  DestroyDecoder(decoder);
}

TEST(EntryPointsTest, NullHandleDoesNothing) {
  InputSample sample;
  std::memset(&sample, 0, sizeof sample);
  const std::uint8_t bytes[8] = {};
  sample.data = bytes;
  sample.dataSize = 8;
  std::int32_t pushed = 0;
  std::int32_t decoded = 0;
  int attempts;
  {
    FailAllocations count(0);
    pushed = static_cast<std::int32_t>(PushInput(nullptr, &sample)) +
             static_cast<std::int32_t>(PushInput(nullptr, nullptr));
    decoded = Decode(nullptr) == nullptr ? 0 : 1;
    ResetDecoder(nullptr);
    DestroyDecoder(nullptr);
    attempts = FailAllocations::Attempts();
  }
  EXPECT_EQ(pushed, 2);
  EXPECT_EQ(decoded, 0);
  EXPECT_EQ(attempts, 0);
}

TEST(EntryPointsTest, NullDescriptionAllocatesNothing) {
  for (std::uint32_t ignored : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
    DecoderHandle decoder;
    int attempts;
    {
      FailAllocations count(0);
      decoder = CreateDecoder(nullptr, ignored);
      attempts = FailAllocations::Attempts();
    }
    EXPECT_EQ(decoder, nullptr) << ignored;
    EXPECT_EQ(attempts, 0) << ignored;
  }
}

// Each allocation of creation failing in turn: null every time, and nothing left allocated
// (the sanitizer build reports leaks). The first k that succeeds ends the loop.
TEST(EntryPointsTest, CreateDecoderFailingAllocationsGiveNull) {
  const StreamDescription description = Description();
  int failures = 0;
  for (int k = 1; k < 100; ++k) {
    DecoderHandle decoder;
    {
      FailAllocations fail(k);
      decoder = CreateDecoder(&description, 0);
    }
    if (decoder != nullptr) {
      DestroyDecoder(decoder);
      break;
    }
    ++failures;
  }
  EXPECT_GE(failures, 5);  // instance, libmad records, two buffers, output sample
  EXPECT_LT(failures, 99);
}

// An input buffer that cannot grow: PushInput returns 1, nothing taken, nothing recorded,
// whichever of the two allocations (record or grown ring) fails.
TEST(EntryPointsTest, PushThatCannotGrowIsRefused) {
  const StreamDescription description = Description();
  std::vector<std::uint8_t> data(30000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 3);
  for (int k = 1; k <= 2; ++k) {
    DecoderHandle decoder = CreateDecoder(&description, 0);
    ASSERT_NE(decoder, nullptr);
    InputSample sample;
    std::memset(&sample, 0, sizeof sample);
    sample.timeStamp = 10;
    sample.data = data.data();
    sample.dataSize = 20000;
    ASSERT_EQ(PushInput(decoder, &sample), 0u);
    const Input before = InputOf(decoder);
    const std::int32_t capacity =
        MpaDecoderTestSeam::Input(MpaDecoderTestSeam::Of(decoder)).GetCapacity();

    sample.timeStamp = 20;
    sample.dataSize = 30000;
    sample.dataOffset = 1000;  // 29000 bytes: more than the 480 still free
    std::uint32_t result;
    int attempts;
    {
      FailAllocations fail(k);
      result = PushInput(decoder, &sample);
      attempts = FailAllocations::Attempts();
    }
    EXPECT_EQ(result, 1u) << "allocation " << k << " failing";
    EXPECT_EQ(attempts, k);
    const Input after = InputOf(decoder);
    EXPECT_EQ(after.bytes, before.bytes);
    EXPECT_EQ(after.codes, before.codes);
    EXPECT_EQ(MpaDecoderTestSeam::Input(MpaDecoderTestSeam::Of(decoder)).GetCapacity(), capacity);

    // With memory back the same sample is taken.
    EXPECT_EQ(PushInput(decoder, &sample), 0u);
    EXPECT_EQ(InputOf(decoder).codes, (std::vector<Code>{{10, 20000}, {20, 29000}}));
    DestroyDecoder(decoder);
  }
}

// Everything a host can observe of a run: each call's result, and every output handed out.
struct Observed {
  std::vector<std::uint32_t> pushResults;
  std::vector<std::uint32_t> detected;  // rate, channels, bits, bytes/s, bit rate per call
  std::vector<std::int64_t> outputs;    // rate, channels, bits, size, stamp, copy, duration
  std::vector<std::uint8_t> pcm;
};

// Envelope around a record: the record's bytes, then more that belong to the host.
template <typename Record>
struct Envelope {
  Record record;
  std::uint8_t after[64];
};

void Fill(void* p, std::size_t n, std::uint32_t seed) {
  auto* bytes = static_cast<std::uint8_t*>(p);
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    bytes[i] = static_cast<std::uint8_t>(seed >> 16);
  }
}

// Detects, creates and decodes the test stream in chunks stamped 80000 units apart, with the
// host-owned bytes of every InputSample (0..23 and from 44 on) filled from inputSeed (0: zero)
// and with the given description and ignored arguments. Checks that no call writes to the
// sample.
Observed Drive(const StreamDescription& description, std::uint32_t inputSeed,
               std::uint32_t ignoredCreate, std::uint32_t ignoredDetect) {
  Observed run;
  const std::vector<std::uint8_t> stream = mpadec_test::MakeLayer1Stream(400);
  DecoderHandle decoder = CreateDecoder(&description, ignoredCreate);
  EXPECT_NE(decoder, nullptr);
  if (decoder == nullptr) return run;
  const std::size_t chunk = 3000;
  for (std::size_t offset = 0, n = 0; offset < stream.size(); offset += chunk, ++n) {
    Envelope<InputSample> env;
    if (inputSeed == 0) {
      std::memset(&env, 0, sizeof env);
    } else {
      Fill(&env, sizeof env, inputSeed + static_cast<std::uint32_t>(n));
    }
    env.record.timeStamp = n % 5 == 3 ? -1 : static_cast<std::int64_t>(n) * 80000;
    // Every other sample starts one byte early, with a dataOffset of 1 that skips it.
    const std::size_t skip = n % 2;
    env.record.data = stream.data() + offset - skip;
    env.record.dataSize =
        static_cast<std::uint32_t>(std::min(chunk, stream.size() - offset) + skip);
    env.record.dataOffset = static_cast<std::uint32_t>(skip);
    Envelope<InputSample> copy;
    std::memcpy(&copy, &env, sizeof env);

    AudioFormat format;
    std::memset(&format, 0, sizeof format);
    std::uint32_t bitRate = 0;
    DetectFormat(&env.record, nullptr, &format, &bitRate, ignoredDetect);
    EXPECT_EQ(std::memcmp(&env, &copy, sizeof env), 0) << "DetectFormat wrote to sample " << n;
    run.detected.insert(run.detected.end(), {format.sampleRate, format.channels,
                                             format.bitsPerSample, format.bytesPerSecond, bitRate});

    run.pushResults.push_back(PushInput(decoder, &env.record));
    EXPECT_EQ(std::memcmp(&env, &copy, sizeof env), 0) << "PushInput wrote to sample " << n;
    while (const OutputSample* out = Decode(decoder)) {
      run.outputs.insert(run.outputs.end(),
                         {out->sampleRate, out->channels, out->bitsPerSample, out->dataSize,
                          out->timeStamp, out->timeStampCopy, out->duration});
      run.pcm.insert(run.pcm.end(), out->data, out->data + out->dataSize);
    }
  }
  DestroyDecoder(decoder);
  return run;
}

void ExpectSameRun(const Observed& a, const Observed& b) {
  EXPECT_EQ(a.pushResults, b.pushResults);
  EXPECT_EQ(a.detected, b.detected);
  EXPECT_EQ(a.outputs, b.outputs);
  EXPECT_TRUE(a.pcm == b.pcm) << "PCM differs";
}

TEST(EntryPointsTest, HostBytesOfInputSampleChangeNothing) {
  const StreamDescription description = Description();
  const Observed zero = Drive(description, 0, 0, 0);
  // The run is worth comparing: PCM came out, with time stamps and detection results.
  ASSERT_GT(zero.pcm.size(), 400 * mpadec_test::kTestFramePcmBytes / 2);
  ASSERT_GT(zero.outputs.size(), 7u * 3);
  EXPECT_EQ(zero.detected[0], kTestSampleRate);
  EXPECT_EQ(zero.detected[4], mpadec_test::kTestBitRate);
  ExpectSameRun(zero, Drive(description, 0x1234567, 0, 0));
  ExpectSameRun(zero, Drive(description, 0xFEDCBA9, 0, 0));
}

TEST(EntryPointsTest, IgnoredArgumentsChangeNothing) {
  const StreamDescription description = Description();
  const Observed plain = Drive(description, 0, 0, 0);
  ExpectSameRun(plain, Drive(description, 0, 0xFFFFFFFFu, 0xFFFFFFFFu));
  ExpectSameRun(plain, Drive(description, 0, 0xDEADBEEFu, 1));
}

// Only bytes 456..467 of the description are read: a description that differs everywhere
// else, the description's own bytes-per-second word and the bytes after the record included,
// makes the same decoder.
TEST(EntryPointsTest, DescriptionOutsideItsFormatChangesNothing) {
  Envelope<StreamDescription> zero;
  std::memset(&zero, 0, sizeof zero);
  zero.record.audioFormat = Description().audioFormat;
  Envelope<StreamDescription> noisy;
  Fill(&noisy, sizeof noisy, 99);
  noisy.record.audioFormat.sampleRate = kTestSampleRate;
  noisy.record.audioFormat.channels = kTestChannels;
  noisy.record.audioFormat.bitsPerSample = 16;
  ASSERT_NE(noisy.record.audioFormat.bytesPerSecond, zero.record.audioFormat.bytesPerSecond);
  Envelope<StreamDescription> copy;
  std::memcpy(&copy, &noisy, sizeof noisy);

  DecoderHandle a = CreateDecoder(&zero.record, 0);
  DecoderHandle b = CreateDecoder(&noisy.record, 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::memcmp(&noisy, &copy, sizeof noisy), 0) << "CreateDecoder wrote to it";
  using Seam = MpaDecoderTestSeam;
  EXPECT_EQ(Seam::SampleRate(Seam::Of(a)), Seam::SampleRate(Seam::Of(b)));
  DestroyDecoder(a);
  DestroyDecoder(b);

  ExpectSameRun(Drive(zero.record, 0, 0, 0), Drive(noisy.record, 0, 0, 0));
}

}  // namespace
