// SPDX-License-Identifier: GPL-2.0-or-later
// Allocation failure, swept over every allocation of an operation: the k-th allocation fails,
// for every k up to the number the operation makes when memory is plentiful. Each run must end
// with the documented result, no crash and nothing leaked (the allocator counts the blocks
// still live; LeakSanitizer watches too where it runs), and the instance or context must go on
// working afterwards.
//
// Where fail_alloc::CoversMalloc() holds (Linux with the bundled libmad), libmad's own malloc
// and calloc take part in the sweep; elsewhere only operator new does.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "buffers/buffer_stream.h"
#include "decoder/mpa_decoder.h"
#include "decoder_test_seam.h"
#include "fail_alloc.h"
#include "plugin/decoder_info.h"
#include "plugin_driver.h"
#include "reference_decode.h"
#include "test_data.h"

namespace {

using mpadec_test::Bytes;

const DecoderInfo& Row() { return GetDecoderInfoArray()[2]; }

Bytes Load(const std::string& path) {
  Bytes bytes;
  EXPECT_TRUE(mpadec_test::ReadFile(path, &bytes)) << path;
  return bytes;
}

InputSample Sample(const std::uint8_t* data, std::size_t size, std::int64_t timeStamp = -1) {
  InputSample sample;
  std::memset(&sample, 0, sizeof sample);
  sample.timeStamp = timeStamp;
  sample.data = data;
  sample.dataSize = static_cast<std::uint32_t>(size);
  return sample;
}

// All PCM an instance hands out from now on.
std::vector<std::int16_t> DrainAll(DecoderHandle handle) {
  std::vector<std::int16_t> pcm;
  while (const OutputSample* out = Row().decode(handle)) {
    const auto* samples = reinterpret_cast<const std::int16_t*>(out->data);
    pcm.insert(pcm.end(), samples, samples + out->dataSize / 2);
  }
  return pcm;
}

StreamDescription Description(std::uint32_t rate, std::uint32_t channels) {
  return mpadec_test::MakeDescription(rate, channels);
}

TEST(AllocationSweep, CreateDecoderYieldsNoInstanceAndLeaksNothing) {
  const StreamDescription description = Description(44100, 2);
  fail_alloc::Start(0);
  DecoderHandle handle = Row().createDecoder(&description, 0);
  fail_alloc::Stop();
  ASSERT_NE(handle, nullptr);
  fail_alloc::Start(0);
  Row().destroyDecoder(handle);
  fail_alloc::Stop();

  fail_alloc::Start(0);
  handle = Row().createDecoder(&description, 0);
  Row().destroyDecoder(handle);
  const fail_alloc::Report all = fail_alloc::Stop();
  ASSERT_GT(all.attempts, 0);
  EXPECT_EQ(all.live, 0);

  for (int k = 1; k <= all.attempts; ++k) {
    fail_alloc::Start(k);
    DecoderHandle failed = Row().createDecoder(&description, 0);
    const fail_alloc::Report report = fail_alloc::Stop();
    EXPECT_TRUE(report.failed) << "k=" << k;
    EXPECT_EQ(failed, nullptr) << "k=" << k;
    EXPECT_EQ(report.live, 0) << "k=" << k << ": blocks left behind";
    if (failed != nullptr) Row().destroyDecoder(failed);
  }
}

// A push that grows the input buffer (20480 bytes at first): refused with 1, the buffer and
// its time codes as they were; the instance then decodes the stream as if nothing happened.
TEST(AllocationSweep, GrowingPushIsRefusedAndChangesNothing) {
  const Bytes stream = Load(mpadec_test::FixturePath("l3-44k-cbr128.mp3"));
  ASSERT_GT(stream.size(), 16000u);
  const std::size_t first = 15000;
  const Bytes zeros(8, 0);
  const StreamDescription description = Description(44100, 2);

  auto run = [&](int k, fail_alloc::Report* report, std::uint32_t* result,
                 std::vector<std::int16_t>* pcm) {
    DecoderHandle handle = Row().createDecoder(&description, 0);
    ASSERT_NE(handle, nullptr);
    InputSample head = Sample(stream.data(), first, 1000);
    ASSERT_EQ(Row().pushInput(handle, &head), 0u);
    InputSample rest = Sample(stream.data() + first, stream.size() - first, 2000);
    fail_alloc::Start(k);
    *result = Row().pushInput(handle, &rest);
    *report = fail_alloc::Stop();
    const TimeCodeBufferStream* input = &MpaDecoderTestSeam::Input(MpaDecoderTestSeam::Of(handle));
    if (*result == 1) {
      EXPECT_EQ(input->GetLength(), static_cast<std::int32_t>(first)) << "k=" << k;
      const TimeCodeRecord* record = input->FirstTimeCode();
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->timeStamp, 1000);
      EXPECT_EQ(record->byteCount, static_cast<std::int32_t>(first));
      EXPECT_EQ(record->next, nullptr) << "k=" << k << ": a time code was recorded";
      ASSERT_EQ(Row().pushInput(handle, &rest), 0u);  // memory is back
    }
    InputSample tail = Sample(zeros.data(), zeros.size());
    ASSERT_EQ(Row().pushInput(handle, &tail), 0u);
    *pcm = DrainAll(handle);
    Row().destroyDecoder(handle);
  };

  fail_alloc::Report report;
  std::uint32_t result = 0;
  std::vector<std::int16_t> expected;
  run(0, &report, &result, &expected);
  ASSERT_EQ(result, 0u);
  ASSERT_GT(report.attempts, 0) << "the push did not grow the buffer";
  const int attempts = report.attempts;
  ASSERT_FALSE(expected.empty());

  for (int k = 1; k <= attempts; ++k) {
    std::vector<std::int16_t> pcm;
    run(k, &report, &result, &pcm);
    EXPECT_TRUE(report.failed) << "k=" << k;
    EXPECT_EQ(result, 1u) << "k=" << k;
    EXPECT_EQ(report.live, 0) << "k=" << k;
    EXPECT_TRUE(pcm == expected) << "k=" << k << ": decoding went wrong after the refusal";
  }
}

// True when pcm is reference with at most one frame's PCM missing: a failed growth of the PCM
// buffer drops the frame it was converting, whole, and nothing else.
bool EqualsWithOneFrameMissing(const std::vector<std::int16_t>& pcm,
                               const mpadec_test::ReferencePcm& reference) {
  const std::vector<std::int16_t>& ref = reference.samples;
  if (pcm == ref) return true;
  const std::vector<std::size_t>& starts = reference.frameStarts;
  for (std::size_t f = 0; f < starts.size(); ++f) {
    const std::size_t begin = starts[f];
    const std::size_t end = f + 1 < starts.size() ? starts[f + 1] : ref.size();
    if (pcm.size() != ref.size() - (end - begin)) continue;
    if (std::equal(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(begin), pcm.begin()) &&
        std::equal(ref.begin() + static_cast<std::ptrdiff_t>(end), ref.end(),
                   pcm.begin() + static_cast<std::ptrdiff_t>(begin)))
      return true;
  }
  return false;
}

// The first Decode of a long layer III stream: libmad allocates its layer III buffers and the
// PCM buffer (204800 bytes at first) must grow. A failure of libmad's allocation keeps the
// frame for the next pass (no PCM lost); a failed growth of the PCM buffer drops that frame's
// PCM whole. Either way the instance decodes on.
TEST(AllocationSweep, DecodeThatGrowsThePcmBufferLosesAtMostOneFrame) {
  const Bytes stream = Load(mpadec_test::ConformancePath("l3-compl.bit"));
  ASSERT_FALSE(stream.empty());
  const mpadec_test::ReferencePcm reference =
      mpadec_test::DecodeWithLibmad(stream.data(), stream.size());
  ASSERT_GT(reference.samples.size() * 2, 204800u);
  Bytes padded = stream;
  padded.insert(padded.end(), 8, 0);
  const StreamDescription description = Description(reference.sampleRate, reference.channels);

  auto run = [&](int k, fail_alloc::Report* report, std::vector<std::int16_t>* pcm) {
    DecoderHandle handle = Row().createDecoder(&description, 0);
    ASSERT_NE(handle, nullptr);
    InputSample all = Sample(padded.data(), padded.size(), 0);
    ASSERT_EQ(Row().pushInput(handle, &all), 0u);
    fail_alloc::Start(k);
    const OutputSample* out = Row().decode(handle);
    *report = fail_alloc::Stop();
    pcm->clear();
    if (out != nullptr) {
      const auto* samples = reinterpret_cast<const std::int16_t*>(out->data);
      pcm->assign(samples, samples + out->dataSize / 2);
    }
    const std::vector<std::int16_t> rest = DrainAll(handle);
    pcm->insert(pcm->end(), rest.begin(), rest.end());
    Row().destroyDecoder(handle);
  };

  fail_alloc::Report report;
  std::vector<std::int16_t> pcm;
  run(0, &report, &pcm);
  ASSERT_TRUE(pcm == reference.samples);
  const int attempts = report.attempts;
  ASSERT_GT(attempts, 0) << "the first Decode allocated nothing";
  if (fail_alloc::CoversMalloc()) {
    EXPECT_GE(report.mallocAttempts, 2) << "libmad not covered";
  }

  for (int k = 1; k <= attempts; ++k) {
    run(k, &report, &pcm);
    EXPECT_TRUE(report.failed) << "k=" << k;
    // Blocks the instance keeps (libmad's buffers, a grown PCM buffer) are freed by
    // DestroyDecoder, outside the counted span: only what Decode frees early may show.
    EXPECT_LE(report.live, 3) << "k=" << k;
    if (report.failedKind == fail_alloc::Kind::kMalloc) {
      EXPECT_TRUE(pcm == reference.samples) << "k=" << k << ": PCM lost after libmad's failure";
    } else {
      EXPECT_TRUE(EqualsWithOneFrameMissing(pcm, reference)) << "k=" << k;
    }
  }
}

// Leak check for the Decode sweep over the instance's whole life.
TEST(AllocationSweep, DecodeSweepLeaksNothing) {
  const Bytes stream = Load(mpadec_test::ConformancePath("l3-compl.bit"));
  ASSERT_FALSE(stream.empty());
  const StreamDescription description = Description(44100, 2);
  fail_alloc::Start(0);
  {
    DecoderHandle handle = Row().createDecoder(&description, 0);
    InputSample all = Sample(stream.data(), stream.size(), 0);
    Row().pushInput(handle, &all);
    Row().decode(handle);
    Row().destroyDecoder(handle);
  }
  const int attempts = fail_alloc::Stop().attempts;
  for (int k = 1; k <= attempts; ++k) {
    fail_alloc::Start(k);
    DecoderHandle handle = Row().createDecoder(&description, 0);
    if (handle != nullptr) {
      InputSample all = Sample(stream.data(), stream.size(), 0);
      Row().pushInput(handle, &all);
      Row().decode(handle);
      Row().decode(handle);
      Row().destroyDecoder(handle);
    }
    const fail_alloc::Report report = fail_alloc::Stop();
    EXPECT_EQ(report.live, 0) << "k=" << k;
  }
}

struct Outputs {
  AudioFormat format;
  std::uint32_t bitRate;
  Outputs() {
    std::memset(&format, 0xA5, sizeof format);
    std::memset(&bitRate, 0xA5, sizeof bitRate);
  }
  bool Untouched() const {
    const Outputs fresh;
    return std::memcmp(&format, &fresh.format, sizeof format) == 0 && bitRate == fresh.bitRate;
  }
};

TEST(AllocationSweep, SingleSampleDetectionWritesNothingWhenOurAllocationFails) {
  const Bytes stream = Load(mpadec_test::FixturePath("l3-44k-stereo.mp3"));
  ASSERT_GT(stream.size(), 2000u);
  const InputSample sample = Sample(stream.data(), 2000);
  Outputs good;
  fail_alloc::Start(0);
  Row().detectFormat(&sample, nullptr, &good.format, &good.bitRate, 0);
  const fail_alloc::Report all = fail_alloc::Stop();
  ASSERT_EQ(good.format.sampleRate, 44100u);
  EXPECT_EQ(all.live, 0);
  if (fail_alloc::CoversMalloc()) {
    EXPECT_GE(all.mallocAttempts, 2) << "libmad not covered";
  }

  for (int k = 1; k <= all.attempts; ++k) {
    Outputs out;
    fail_alloc::Start(k);
    Row().detectFormat(&sample, nullptr, &out.format, &out.bitRate, 0);
    const fail_alloc::Report report = fail_alloc::Stop();
    EXPECT_TRUE(report.failed) << "k=" << k;
    EXPECT_EQ(report.live, 0) << "k=" << k;
    if (report.failedKind == fail_alloc::Kind::kMalloc) {
      // libmad's layer III buffers: a decoding error after the header, judged by its rate.
      EXPECT_EQ(std::memcmp(&out, &good, sizeof out), 0) << "k=" << k;
    } else {
      EXPECT_TRUE(out.Untouched()) << "k=" << k;
    }
  }
}

// The bytes an accumulator holds, oldest first, into *out (empty for none). *out must have
// room reserved: this runs while allocations are counted.
void Held(const ProbeContext& context, Bytes* out) {
  out->clear();
  const auto* buffer = static_cast<const BufferStream*>(context.accumulator);
  if (buffer == nullptr) return;
  std::int32_t pos = buffer->GetReadPos();
  for (std::int32_t i = 0; i < buffer->GetLength(); ++i) {
    if (pos == buffer->GetCapacity()) pos = 0;
    out->push_back(buffer->GetArray()[pos++]);
  }
}

struct AccumulatingCase {
  const char* name;
  Bytes before;    // fed (without failures) before the swept call
  Bytes swept;     // the swept call's sample
  bool succeeds;   // whether the swept call detects a format when memory is plentiful
  bool allocates;  // whether it allocates at all: not after a rejected header
};

// Accumulating detection: the swept call writes nothing (libmad's own allocations aside) and
// leaves the accumulator holding what it held before, or that plus the call's bytes when the
// failure came after they were appended; an accumulator the call failed to build stays null.
TEST(AllocationSweep, AccumulatingDetectionWritesNothingAndKeepsTheAccumulator) {
  const Bytes stream = Load(mpadec_test::FixturePath("l3-44k-stereo.mp3"));
  ASSERT_GT(stream.size(), 6000u);
  Bytes invalid = {0xFF, 0xE0};  // a reserved layer: libmad never fills in a sample rate
  invalid.insert(invalid.end(), 1998, 0x11);
  const std::vector<AccumulatingCase> cases = {
      {"first call creates the accumulator",
       {},
       Bytes(stream.begin(), stream.begin() + 5),
       false,
       true},
      {"call after a rejected header", invalid, Bytes(3000, 0x22), false, false},
      {"call detects, libmad allocates", Bytes(stream.begin(), stream.begin() + 5),
       Bytes(stream.begin() + 5, stream.begin() + 2000), true, true},
  };
  for (const AccumulatingCase& c : cases) {
    SCOPED_TRACE(c.name);
    // One run: the earlier calls, the swept call with its k-th allocation failing, release.
    // Everything is counted, so that live covers the whole life of the accumulator.
    struct Run {
      fail_alloc::Report report;
      int sweptAttempts = 0;
      Outputs out;
      Bytes heldBefore, held;
      bool existed = false, exists = false, released = false;
    };
    auto run = [&](int k, Run* r) {
      r->heldBefore.reserve(16384);
      r->held.reserve(16384);
      ProbeContext context;
      std::memset(&context, 0, sizeof context);
      Outputs ignored;
      const InputSample first = Sample(c.before.data(), c.before.size());
      const InputSample sample = Sample(c.swept.data(), c.swept.size());
      fail_alloc::Start(0);
      if (!c.before.empty())
        Row().detectFormat(&first, &context, &ignored.format, &ignored.bitRate, 0);
      Held(context, &r->heldBefore);
      r->existed = context.accumulator != nullptr;
      const int base = fail_alloc::Attempts();
      fail_alloc::FailNext(k);
      Row().detectFormat(&sample, &context, &r->out.format, &r->out.bitRate, 0);
      r->sweptAttempts = fail_alloc::Attempts() - base;
      fail_alloc::FailNext(0);
      Held(context, &r->held);
      r->exists = context.accumulator != nullptr;
      context.state = 2;
      Row().detectFormat(nullptr, &context, nullptr, nullptr, 0);
      r->released = context.accumulator == nullptr;
      r->report = fail_alloc::Stop();
    };

    Run good;
    run(0, &good);
    ASSERT_EQ(good.out.Untouched(), !c.succeeds);
    ASSERT_EQ(good.sweptAttempts > 0, c.allocates);
    EXPECT_EQ(good.report.live, 0);
    Bytes appended = good.heldBefore;
    appended.insert(appended.end(), c.swept.begin(), c.swept.end());

    for (int k = 1; k <= good.sweptAttempts; ++k) {
      Run r;
      run(k, &r);
      EXPECT_TRUE(r.report.failed) << "k=" << k;
      EXPECT_EQ(r.report.live, 0) << "k=" << k << ": blocks left behind";
      EXPECT_TRUE(r.released) << "k=" << k;
      if (r.existed) {
        EXPECT_TRUE(r.exists) << "k=" << k << ": accumulator lost";
      }
      if (r.report.failedKind == fail_alloc::Kind::kMalloc) {
        EXPECT_EQ(std::memcmp(&r.out, &good.out, sizeof r.out), 0) << "k=" << k;
        continue;
      }
      EXPECT_TRUE(r.out.Untouched()) << "k=" << k;
      EXPECT_TRUE(r.held == r.heldBefore || r.held == appended)
          << "k=" << k << ": accumulator holds " << r.held.size() << " bytes";
      if (!r.exists) {
        EXPECT_TRUE(r.heldBefore.empty()) << "k=" << k;
      }
    }
  }
}

}  // namespace
