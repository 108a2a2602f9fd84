// SPDX-License-Identifier: GPL-2.0-or-later
// Stream format detection: what is reported for which first bytes, alone and gathered across
// calls, and that nothing at all is written when detection fails.
//
// Out-records start filled with sentinel bytes, so "nothing written" is checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "buffers/buffer_stream.h"
#include "decoder/format_detection.h"
#include "decoder_test_util.h"
#include "plugin/entry_points.h"
#include "plugin/records.h"

namespace {

using mpadec_test::Bytes;
using mpadec_test::Concat;
using mpadec_test::Zeros;

// Both constants use the same byte pattern, so a 32-bit field filled bytewise and one assigned as
// a word look alike. A writer that happened to store 0xA5 would go unnoticed, so expected values
// in the tests must differ from this pattern.
constexpr std::uint8_t kSentinel = 0xA5;
constexpr std::uint32_t kSentinelWord = 0xA5A5A5A5u;

// MPEG-1 layer III, 128 kbit/s, 44100 Hz, stereo, with the frame body missing.
const Bytes kHeader44k = {0xFF, 0xFB, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00};

// The host's side of one detection: a sample over a heap copy of the bytes (so that a read past
// dataSize is caught by the address sanitizer), sentinel-filled out-records and a context.
struct Probe {
  // An empty input still gets a one-byte allocation, so sample.data is non-null and the case
  // exercises a dataSize of 0 rather than a missing pointer. The Probe does not release an
  // accumulator created through its context; a test that causes one has to call
  // ReleaseAccumulator.
  explicit Probe(const Bytes& bytes, std::uint32_t dataOffset = 0)
      : data(new std::uint8_t[bytes.empty() ? 1 : bytes.size()]), original(bytes) {
    // The guard is needed because data() of an empty vector may be null, which memcpy must not be
    // given even for zero bytes.
    if (!bytes.empty()) std::memcpy(data.get(), bytes.data(), bytes.size());
    std::memset(&sample, 0x5C, sizeof sample);  // host bytes hold arbitrary values
    sample.timeStamp = 1234;
    sample.data = data.get();
    sample.dataSize = static_cast<std::uint32_t>(bytes.size());
    sample.dataOffset = dataOffset;
    // The snapshot is taken with memcpy after the fields are set, so it also carries padding and
    // unnamed bytes, and the later memcmp compares the whole record. A test that alters sample
    // afterwards has to take the snapshot again.
    std::memcpy(&sampleBefore, &sample, sizeof sample);
    std::memset(&format, kSentinel, sizeof format);
    bitRate = kSentinelWord;
    std::memcpy(context.fourcc, "zzzz", 4);
  }

  void SetState(std::int32_t state) { context.state = state; }

  // Owns the bytes separately from sample.data, so they can still be compared after a test sets
  // that pointer to null.
  std::unique_ptr<std::uint8_t[]> data;
  Bytes original;
  InputSample sample;
  InputSample sampleBefore;
  AudioFormat format;
  std::uint32_t bitRate;
  ProbeContext context{0, nullptr, {0, 0, 0, 0}};
};

// Looks at the raw bytes instead of the fields, so a partial write or a write to padding also
// counts as a write.
bool FormatUntouched(const AudioFormat& format) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&format);
  for (std::size_t i = 0; i < sizeof format; ++i)
    if (p[i] != kSentinel) return false;
  return true;
}

bool FourccUntouched(const ProbeContext& context) {
  return std::memcmp(context.fourcc, "zzzz", 4) == 0;
}

// Checks the record and the bytes behind it separately, because a detector could leave the record
// alone and still write through its data pointer.
void ExpectSampleUnchanged(const Probe& probe) {
  EXPECT_EQ(std::memcmp(&probe.sample, &probe.sampleBefore, sizeof probe.sample), 0)
      << "the InputSample record was written";
  if (!probe.original.empty()) {
    EXPECT_EQ(std::memcmp(probe.data.get(), probe.original.data(), probe.original.size()), 0)
        << "the sample's bytes were written";
  }
}

// The full failure check: format, bit rate, fourcc and input all have to be as the constructor
// left them. It says nothing about the accumulator, which a failed accumulating call may
// legitimately create or fill.
void ExpectNothingWritten(const Probe& probe) {
  EXPECT_TRUE(FormatUntouched(probe.format)) << "AudioFormat written";
  EXPECT_EQ(probe.bitRate, kSentinelWord) << "bit rate written";
  EXPECT_TRUE(FourccUntouched(probe.context)) << "fourcc written";
  ExpectSampleUnchanged(probe);
}

BufferStream* Accumulator(const ProbeContext& context) {
  return static_cast<BufferStream*>(context.accumulator);
}

// The accumulator's bytes, oldest first; the accumulator keeps them.
Bytes AccumulatorBytes(const ProbeContext& context) {
  BufferStream* accumulator = Accumulator(context);
  if (accumulator == nullptr) return {};
  Bytes bytes(static_cast<std::size_t>(accumulator->GetLength()));
  if (bytes.empty()) return bytes;
  // Read takes the bytes out, so they are written back at once. The whole length is read, which
  // leaves the buffer empty, and the write therefore restores the same order. Although the context
  // is const, the buffer behind its pointer is changed for a moment.
  accumulator->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  accumulator->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

// State 2 is the release request, for which the other records may be null. The caller's state is
// put back afterwards, so a context can be released whatever state it is in, and also when it has
// no accumulator.
void ReleaseAccumulator(ProbeContext& context) {
  const std::int32_t state = context.state;
  context.state = 2;
  MpaDetectFormat(nullptr, &context, nullptr, nullptr);
  context.state = state;
}

// The two ways in: the entry point and the function behind it.
using DetectFn = void (*)(const InputSample*, ProbeContext*, AudioFormat*, std::uint32_t*);
// Drops the entry point's additional last argument from the signature, so that both ways in fit
// DetectFn and one loop can run them. The value passed is arbitrary; the results must not depend
// on it.
void ThroughEntryPoint(const InputSample* sample, ProbeContext* context, AudioFormat* format,
                       std::uint32_t* bitRate) {
  DetectFormat(sample, context, format, bitRate, 0xDEADBEEFu);
}

struct DetectCase {
  const char* name;
  Bytes bytes;
  std::uint32_t dataOffset;
  bool detected;
  std::uint32_t sampleRate;
  std::uint32_t channels;
  std::uint32_t bytesPerSecond;
  std::uint32_t bitRate;
  const char* fourcc;
  // Accumulating detection from an empty accumulator: bytes kept after the call.
  std::size_t retained;
};

// Lets GoogleTest print the case's name on failure instead of a dump of the object's bytes.
std::ostream& operator<<(std::ostream& os, const DetectCase& c) { return os << c.name; }

// Sets retained to 0, because a successful accumulating detection empties the accumulator. Bytes
// per second is given separately and has to equal sampleRate * channels * 2 for 16-bit PCM, as in
// 44100 * 2 * 2 = 176400.
DetectCase Detected(const char* name, Bytes bytes, std::uint32_t dataOffset,
                    std::uint32_t sampleRate, std::uint32_t channels, std::uint32_t bytesPerSecond,
                    std::uint32_t bitRate, const char* fourcc) {
  return DetectCase{name,     std::move(bytes), dataOffset, true,   sampleRate,
                    channels, bytesPerSecond,   bitRate,    fourcc, 0};
}

DetectCase NotDetected(const char* name, Bytes bytes, std::uint32_t dataOffset,
                       std::size_t retained) {
  return DetectCase{name, std::move(bytes), dataOffset, false, 0, 0, 0, 0, "", retained};
}

// The last argument of NotDetected follows from the first sync position after dataOffset: with
// none, 0 bytes are kept; otherwise what follows it, up to 8. SyncInLastTwoBytes has its sync at
// index 2 of 4 and keeps 2, while ReservedLayerFirst has 12 bytes from its sync and keeps 8. In
// NoSync each 0xFF is followed by a byte below 0xE0, so nothing is kept.
std::vector<DetectCase> DetectCases() {
  return {
      Detected("Mpeg1Layer3Stereo", kHeader44k, 0, 44100, 2, 176400, 128000, "MP3 "),
      NotDetected("SevenBytesOnly", Bytes(kHeader44k.begin(), kHeader44k.end() - 1), 0, 7),
      Detected("SingleChannel", {0xFF, 0xFB, 0x90, 0xC0, 0, 0, 0, 0}, 0, 44100, 1, 88200, 128000,
               "MP3 "),
      Detected("Mpeg25Layer3", {0xFF, 0xE3, 0x18, 0xC0, 0, 0, 0, 0}, 0, 8000, 1, 16000, 8000,
               "MP3 "),
      Detected("Mpeg2Layer3", {0xFF, 0xF3, 0x84, 0x00, 0, 0, 0, 0}, 0, 24000, 2, 96000, 64000,
               "MP3 "),
      Detected("Layer1", {0xFF, 0xFF, 0xC4, 0x00, 0, 0, 0, 0}, 0, 48000, 2, 192000, 384000, "MP1A"),
      Detected("Layer2", {0xFF, 0xFD, 0xA4, 0x00, 0, 0, 0, 0}, 0, 48000, 2, 192000, 192000, "MP2A"),
      // Free format whose rate libmad cannot measure: the header still gives the format.
      Detected("FreeFormatUnmeasured", {0xFF, 0xFB, 0x00, 0x00, 0, 0, 0, 0}, 0, 44100, 2, 176400, 0,
               "MP3 "),
      Detected("HundredZerosFirst", Concat(Zeros(100), kHeader44k), 0, 44100, 2, 176400, 128000,
               "MP3 "),
      Detected("HeaderFromDataOffset", Concat({0x12, 0x34, 0x56}, kHeader44k), 3, 44100, 2, 176400,
               128000, "MP3 "),
      NotDetected("HeaderOnlyBeforeDataOffset", Concat(kHeader44k, Zeros(8)), 8, 0),
      NotDetected("DataOffsetEqualsDataSize", kHeader44k, 8, 0),
      NotDetected("EmptySample", {}, 0, 0),
      NotDetected("ReservedLayerFirst", Concat({0xFF, 0xE0, 0x00, 0x00}, kHeader44k), 0, 8),
      NotDetected("BitRateIndex15", {0xFF, 0xFB, 0xF0, 0x00, 0, 0, 0, 0}, 0, 8),
      NotDetected("SampleRateIndex3", {0xFF, 0xFB, 0x9C, 0x00, 0, 0, 0, 0}, 0, 8),
      NotDetected("LoneFF", {0xFF}, 0, 0),
      NotDetected("SyncInLastTwoBytes", {0x00, 0x00, 0xFF, 0xFB}, 0, 2),
      NotDetected("NoSync", {0x00, 0xFF, 0x1F, 0xFE, 0xFF, 0xDF, 0x00, 0x00, 0x00, 0x00}, 0, 0),
  };
}

class DetectTable : public testing::TestWithParam<DetectCase> {};

// Leaves the fourcc to the caller, since it is reported through the context and a single-sample
// detection has none.
void ExpectDetected(const Probe& probe, const DetectCase& c) {
  EXPECT_EQ(probe.format.sampleRate, c.sampleRate);
  EXPECT_EQ(probe.format.channels, c.channels);
  EXPECT_EQ(probe.format.bitsPerSample, 16u);
  EXPECT_EQ(probe.format.bytesPerSecond, c.bytesPerSecond);
  EXPECT_EQ(probe.bitRate, c.bitRate);
  ExpectSampleUnchanged(probe);
}

TEST_P(DetectTable, SingleSample) {
  const DetectCase& c = GetParam();
  for (DetectFn detect : {&MpaDetectFormat, &ThroughEntryPoint}) {
    Probe probe(c.bytes, c.dataOffset);
    // A null context selects detection on this sample alone, with nothing gathered for a later
    // call. Both ways in must then give the same results.
    detect(&probe.sample, nullptr, &probe.format, &probe.bitRate);
    if (c.detected) {
      ExpectDetected(probe, c);
    } else {
      ExpectNothingWritten(probe);
    }
    EXPECT_TRUE(FourccUntouched(probe.context));
  }
}

TEST_P(DetectTable, AccumulatingFromEmpty) {
  const DetectCase& c = GetParam();
  // States 0 and 1 must behave alike, and the call must leave the state as it was.
  for (std::int32_t state : {0, 1}) {
    SCOPED_TRACE("state " + std::to_string(state));
    Probe probe(c.bytes, c.dataOffset);
    probe.SetState(state);
    ThroughEntryPoint(&probe.sample, &probe.context, &probe.format, &probe.bitRate);
    if (c.detected) {
      ExpectDetected(probe, c);
      EXPECT_EQ(std::string(probe.context.fourcc, 4), c.fourcc);
    } else {
      ExpectNothingWritten(probe);
    }
    // An accumulator exists once there are bytes to keep.
    if (c.retained != 0) {
      ASSERT_NE(probe.context.accumulator, nullptr);
    }
    EXPECT_EQ(probe.context.state, state);
    // This needs dataOffset to be at most the byte count, or the iterator would pass the end.
    // Offsets beyond dataSize therefore cannot go into the table and have their own test,
    // DataOffsetBeyondDataSizeReadsAndWritesNothing.
    const Bytes examined(c.bytes.begin() + c.dataOffset, c.bytes.end());
    const Bytes retained = AccumulatorBytes(probe.context);
    // Has to stop the test on a mismatch, because the std::equal below takes its length from
    // retained and would run past the end of examined if too many bytes had been kept.
    ASSERT_EQ(retained.size(), c.retained);
    // What is kept is what was examined from the sync position on, up to the 8 bytes that
    // libmad judges a header by.
    std::size_t sync = 0;
    // Finds the sync independently of MpaFindSync. Writing the bound as sync + 1 < size avoids the
    // unsigned wrap that size - 1 would give for empty input. Without a sync the loop stops at the
    // last byte, which does no harm because retained is then empty and the comparison is trivially
    // true.
    while (sync + 1 < examined.size() && !(examined[sync] == 0xFF && examined[sync + 1] >= 0xE0))
      ++sync;
    EXPECT_TRUE(std::equal(retained.begin(), retained.end(), examined.begin() + sync));
    ReleaseAccumulator(probe.context);
  }
}

INSTANTIATE_TEST_SUITE_P(Detection, DetectTable, testing::ValuesIn(DetectCases()),
                         [](const testing::TestParamInfo<DetectCase>& param) {
                           // The case name becomes part of the test's name, so GoogleTest needs it
                           // to be unique and made of letters, digits or underscores.
                           return std::string(param.param.name);
                         });

// One accumulating call through the entry point with the given bytes.
void Accumulate(ProbeContext& context, const Bytes& bytes, AudioFormat& format,
                std::uint32_t& bitRate) {
  // The Probe and its heap copy end with this call, so bytes needed by a later call must have been
  // copied into the accumulator. A pointer kept into the sample would refer to freed memory. The
  // probe's own context and out-records are not used.
  Probe probe(bytes);
  ThroughEntryPoint(&probe.sample, &context, &format, &bitRate);
  ExpectSampleUnchanged(probe);
}

// Out-records and a context that live across several Accumulate calls. The destructor releases the
// accumulator, so a test that ends early on a failed ASSERT does not leak it.
struct Outs {
  Outs() { FillSentinels(); }
  // Leaves state and accumulator alone, so it can be called between two detections to tell the
  // second one's writes from the first one's.
  void FillSentinels() {
    std::memset(&format, kSentinel, sizeof format);
    bitRate = kSentinelWord;
    std::memcpy(context.fourcc, "zzzz", 4);
  }
  ~Outs() { ReleaseAccumulator(context); }
  bool NothingWritten() const {
    return FormatUntouched(format) && bitRate == kSentinelWord && FourccUntouched(context);
  }
  AudioFormat format;
  std::uint32_t bitRate;
  ProbeContext context{0, nullptr, {0, 0, 0, 0}};
};

TEST(AccumulatingDetection, HeaderSplitAcrossCalls) {
  Outs o;
  Accumulate(o.context, Bytes(kHeader44k.begin(), kHeader44k.begin() + 5), o.format, o.bitRate);
  EXPECT_TRUE(o.NothingWritten());
  EXPECT_EQ(AccumulatorBytes(o.context), Bytes(kHeader44k.begin(), kHeader44k.begin() + 5));

  // 5 bytes are held and 3 arrive, which makes exactly the 8 needed for a judgement.
  Accumulate(o.context, Bytes(kHeader44k.begin() + 5, kHeader44k.end()), o.format, o.bitRate);
  EXPECT_EQ(std::string(o.context.fourcc, 4), "MP3 ");
  EXPECT_EQ(o.format.sampleRate, 44100u);
  EXPECT_EQ(o.format.channels, 2u);
  EXPECT_EQ(o.format.bitsPerSample, 16u);
  EXPECT_EQ(o.format.bytesPerSecond, 176400u);
  EXPECT_EQ(o.bitRate, 128000u);
  // Success empties the accumulator but does not destroy it; that is left to the release call.
  ASSERT_NE(o.context.accumulator, nullptr);
  EXPECT_EQ(Accumulator(o.context)->GetLength(), 0);
}

TEST(AccumulatingDetection, BytesBeforeTheSyncAreDropped) {
  Outs o;
  Accumulate(o.context, Concat(Zeros(50), Bytes(kHeader44k.begin(), kHeader44k.begin() + 5)),
             o.format, o.bitRate);
  EXPECT_TRUE(o.NothingWritten());
  // The sync is at index 50 of the 55 bytes, so the 50 zeros are gone and 5 bytes remain for the
  // next call to complete.
  EXPECT_EQ(AccumulatorBytes(o.context), Bytes(kHeader44k.begin(), kHeader44k.begin() + 5));
  Accumulate(o.context, Bytes(kHeader44k.begin() + 5, kHeader44k.end()), o.format, o.bitRate);
  EXPECT_EQ(o.format.sampleRate, 44100u);
}

TEST(AccumulatingDetection, CallWithoutSyncDropsEverythingEvenATrailingFF) {
  Outs o;
  // A sync takes two bytes, so the 0xFF at the end is not recognised as the start of one. The next
  // call begins with 0xFB and contains no 0xFF at all, so it cannot succeed either.
  Accumulate(o.context, {0x00, 0x00, 0x00, 0xFF}, o.format, o.bitRate);
  EXPECT_TRUE(o.NothingWritten());
  EXPECT_EQ(o.context.accumulator, nullptr) << "nothing to keep, nothing allocated";
  // The rest of the header: its sync word was split, and the 0xFF is gone.
  Accumulate(o.context, Bytes(kHeader44k.begin() + 1, kHeader44k.end()), o.format, o.bitRate);
  EXPECT_TRUE(o.NothingWritten());
  EXPECT_TRUE(AccumulatorBytes(o.context).empty());
}

// Once libmad has rejected the header at the first sync position, with the 8 bytes it needs,
// nothing that follows can change that: every later call fails on the same position, and the
// accumulator keeps those 8 bytes, however much is fed.
TEST(AccumulatingDetection, RejectedSyncIsRetriedOnItsHeaderBytesAlone) {
  Outs o;
  const Bytes rejected = {0xFF, 0xE0, 0x00, 0x00};
  Accumulate(o.context, rejected, o.format, o.bitRate);
  EXPECT_EQ(AccumulatorBytes(o.context), rejected) << "fewer than 8 bytes: not judged yet";
  // The first call in the loop tops up the 4 held bytes with the first 4 of kHeader44k. The rest
  // of that header is dropped, which is why a valid header arriving later is never reached.
  const Bytes header = Concat(rejected, Bytes(kHeader44k.begin(), kHeader44k.begin() + 4));
  for (int call = 0; call < 3; ++call) {
    Accumulate(o.context, kHeader44k, o.format, o.bitRate);
    EXPECT_TRUE(o.NothingWritten());
    EXPECT_EQ(AccumulatorBytes(o.context), header) << "after call " << call;
  }
  // 105008 bytes in a single call, with a valid header at index 5000. Both the contents and the
  // capacity must stay as they were, so the input is not first copied in whole.
  const Bytes stream = Concat(Zeros(5000), Concat(kHeader44k, Zeros(100000)));
  Accumulate(o.context, stream, o.format, o.bitRate);
  EXPECT_TRUE(o.NothingWritten());
  EXPECT_EQ(AccumulatorBytes(o.context), header);
  EXPECT_EQ(Accumulator(o.context)->GetCapacity(), kProbeAccumulatorCapacity) << "never grown";
}

TEST(AccumulatingDetection, SampleWithoutUnconsumedBytesStillAttempts) {
  Outs o;
  // Bytes gathered by earlier calls: the host never sees the accumulator's contents, so it is
  // filled here directly.
  BufferStream* accumulator = BufferStream::Create(kProbeAccumulatorCapacity);
  ASSERT_NE(accumulator, nullptr);
  // The context owns the buffer from here on, and the destructor of o releases it.
  o.context.accumulator = accumulator;
  const Bytes gathered = Concat({0x00, 0x11}, kHeader44k);
  accumulator->Write(gathered.data(), static_cast<std::int32_t>(gathered.size()));

  Probe probe(Bytes{0x77, 0x88}, 2);  // dataOffset == dataSize
  // The sample adds 2 - 2 = 0 bytes, so detection can only succeed on the 10 gathered ones: the
  // sync is at index 2 and exactly 8 bytes follow from there. The bytes 0x77 and 0x88 lie before
  // dataOffset and must not be appended.
  ThroughEntryPoint(&probe.sample, &o.context, &o.format, &o.bitRate);
  EXPECT_EQ(o.context.accumulator, accumulator);
  EXPECT_EQ(std::string(o.context.fourcc, 4), "MP3 ");
  EXPECT_EQ(o.format.sampleRate, 44100u);
  EXPECT_EQ(accumulator->GetLength(), 0);
  ExpectSampleUnchanged(probe);
}

TEST(AccumulatingDetection, SuccessEmptiesTheAccumulatorAndTheNextCallStartsAfresh) {
  Outs o;
  Accumulate(o.context, kHeader44k, o.format, o.bitRate);
  ASSERT_EQ(o.format.sampleRate, 44100u);
  // Without new sentinels the results of the first detection would still be there, and the next
  // NothingWritten would fail.
  o.FillSentinels();
  const Bytes sevenMono = {0xFF, 0xFB, 0x90, 0xC0, 0x00, 0x00, 0x00};
  Accumulate(o.context, sevenMono, o.format, o.bitRate);
  EXPECT_TRUE(o.NothingWritten());
  EXPECT_EQ(AccumulatorBytes(o.context), sevenMono);
  // This single byte is the eighth. The result must be mono, 44100 * 1 * 2 = 88200 bytes per
  // second, which shows that nothing of the earlier stereo header was left in the accumulator.
  Accumulate(o.context, {0x00}, o.format, o.bitRate);
  EXPECT_EQ(o.format.channels, 1u);
  EXPECT_EQ(o.format.bytesPerSecond, 88200u);
}

TEST(AccumulatingDetection, MissingRecordsOrDataChangeNothing) {
  const Bytes bytes = kHeader44k;
  // Cases 0 to 2 leave out the sample, the format and the bit rate in turn; case 3 passes a sample
  // whose data pointer is null. The bytes would be detected if all were present, so the missing
  // piece alone causes the failure.
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE("case " + std::to_string(which));
    Probe probe(bytes);
    if (which == 3) probe.sample.data = nullptr;
    // Case 3 has changed the record since the constructor took its snapshot, so the snapshot is
    // renewed; otherwise the test's own change would be reported as a write.
    std::memcpy(&probe.sampleBefore, &probe.sample, sizeof probe.sample);
    ThroughEntryPoint(which == 0 ? nullptr : &probe.sample, &probe.context,
                      which == 1 ? nullptr : &probe.format, which == 2 ? nullptr : &probe.bitRate);
    EXPECT_EQ(probe.context.accumulator, nullptr) << "an accumulator was created";
    ExpectNothingWritten(probe);
  }
}

TEST(AccumulatingDetection, DataOffsetBeyondDataSizeReadsAndWritesNothing) {
  // Single sample: nothing written.
  {
    // One past the end: 8 - 9 in unsigned 32-bit arithmetic wraps to 4294967295, so the offset has
    // to be compared with dataSize before subtracting.
    Probe probe(kHeader44k, 9);
    ThroughEntryPoint(&probe.sample, nullptr, &probe.format, &probe.bitRate);
    ExpectNothingWritten(probe);
  }
  // Accumulating from nothing: no accumulator is created.
  {
    // Here 8 - 0xFFFFFFF0 wraps to 24, a small and plausible byte count, so checking only the size
    // of the difference would not catch it.
    Probe probe(kHeader44k, 0xFFFFFFF0u);
    ThroughEntryPoint(&probe.sample, &probe.context, &probe.format, &probe.bitRate);
    ExpectNothingWritten(probe);
    EXPECT_EQ(probe.context.accumulator, nullptr);
  }
  // Accumulating on gathered bytes: they stay as they are.
  {
    Outs o;
    const Bytes five(kHeader44k.begin(), kHeader44k.begin() + 5);
    Accumulate(o.context, five, o.format, o.bitRate);
    Probe probe(kHeader44k, 9);
    ThroughEntryPoint(&probe.sample, &o.context, &o.format, &o.bitRate);
    EXPECT_TRUE(o.NothingWritten());
    EXPECT_EQ(AccumulatorBytes(o.context), five);
    ExpectSampleUnchanged(probe);
  }
}

TEST(ProbeContextStates, ReleaseDestroysTheAccumulatorOnce) {
  Outs o;
  Accumulate(o.context, Bytes(kHeader44k.begin(), kHeader44k.begin() + 5), o.format, o.bitRate);
  ASSERT_NE(o.context.accumulator, nullptr);
  o.context.state = 2;
  // The other records are not looked at.
  DetectFormat(nullptr, &o.context, nullptr, nullptr, 0);
  EXPECT_EQ(o.context.accumulator, nullptr);
  EXPECT_EQ(o.context.state, 2);
  // A second release finds a null accumulator and must do nothing. The destructor of o later makes
  // a third such call.
  DetectFormat(nullptr, &o.context, nullptr, nullptr, 0);
  EXPECT_EQ(o.context.accumulator, nullptr);
  // A release with a valid sample detects nothing.
  Probe probe(kHeader44k);
  probe.SetState(2);
  ThroughEntryPoint(&probe.sample, &probe.context, &probe.format, &probe.bitRate);
  ExpectNothingWritten(probe);
  EXPECT_EQ(probe.context.accumulator, nullptr);
  EXPECT_TRUE(o.NothingWritten());
}

TEST(ProbeContextStates, OtherStatesDoNothing) {
  // Values next to and far from the states in use, including both ends of the 32-bit range. The
  // lowest is written as a subtraction because 2147483648 does not fit in an int.
  for (std::int32_t state : {3, -1, 0x7FFFFFFF, -2147483647 - 1}) {
    SCOPED_TRACE("state " + std::to_string(state));
    Outs o;
    const Bytes five(kHeader44k.begin(), kHeader44k.begin() + 5);
    Accumulate(o.context, five, o.format, o.bitRate);
    // Kept to show that the buffer is still the same object, not one destroyed and replaced by
    // another with equal contents.
    void* const accumulator = o.context.accumulator;
    o.context.state = state;
    // With the other records null, this also checks that an unknown state does not lead to their
    // being dereferenced.
    DetectFormat(nullptr, &o.context, nullptr, nullptr, 0);
    Probe probe(kHeader44k);
    ThroughEntryPoint(&probe.sample, &o.context, &o.format, &o.bitRate);
    ExpectSampleUnchanged(probe);
    EXPECT_TRUE(o.NothingWritten());
    EXPECT_EQ(o.context.accumulator, accumulator);
    EXPECT_EQ(o.context.state, state);
    EXPECT_EQ(AccumulatorBytes(o.context), five);
    // Nor is an accumulator created for a fresh context.
    Probe fresh(kHeader44k);
    fresh.SetState(state);
    ThroughEntryPoint(&fresh.sample, &fresh.context, &fresh.format, &fresh.bitRate);
    ExpectNothingWritten(fresh);
    EXPECT_EQ(fresh.context.accumulator, nullptr);
    o.context.state = 0;
  }
}

// The result is the index of the first 0xFF followed by a byte of at least 0xE0, or -1. In FF DF
// FF E1 the pair at 0 fails because 0xDF is too small, and the pair at 2 matches. In FE FF FF FF
// the match is at 1, since 0xFF can also be the second byte. A final 0xFF has no partner and does
// not count.
TEST(SyncSearch, FindsOnlyWholeSyncPatterns) {
  struct Case {
    Bytes bytes;
    std::int32_t sync;
  };
  const std::vector<Case> cases = {
      {{}, -1},
      {{0xFF}, -1},
      {{0xFF, 0xE0}, 0},
      {{0xFF, 0xDF, 0xFF, 0xE1}, 2},
      {{0xFE, 0xFF, 0xFF, 0xFF}, 1},
      {{0x00, 0x00, 0x00, 0xFF}, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MpaFindSync(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size())), c.sync);
}

}  // namespace
