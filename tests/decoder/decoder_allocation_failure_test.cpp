// SPDX-License-Identifier: GPL-2.0-or-later
// Memory exhaustion in creation, detection and the decoding pass. This program replaces the
// global allocation operators (fail_alloc.cpp), so it runs apart from the other tests.
//
// The creation and detection tests walk k = 1, 2, ... and fail the k-th allocation of the
// operation and all later ones, until the operation needs fewer than k allocations. No test
// assertion runs while a failure is armed: the test framework allocates too. Leaks show under the
// address sanitizer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "buffers/buffer_stream.h"
#include "decoder/format_detection.h"
#include "decoder/mpa_decoder.h"
#include "decoder_test_seam.h"
#include "decoder_test_util.h"
#include "fail_alloc.h"
#include "plugin/entry_points.h"

namespace {

using Seam = MpaDecoderTestSeam;

using mpadec_test::Bytes;
using mpadec_test::Concat;
using mpadec_test::DecodeAll;
using mpadec_test::DecoderPtr;
using mpadec_test::JoinPcm;
using mpadec_test::MakeDecoder;
using mpadec_test::Push;
using mpadec_test::ToneFrameLayerI;
using mpadec_test::Zeros;

constexpr int kMaxAllocations = 100;  // far more than any operation here makes

// (That CreateDecoder then yields null is the entry points' own test.)
TEST(CreationOutOfMemory, FailedCreateLeavesNothingOwned) {
  const StreamDescription description = mpadec_test::MakeDescription(44100, 2);
  for (int k = 1;; ++k) {
    ASSERT_LT(k, kMaxAllocations);
    auto decoder = std::make_unique<CMPADecoder>();
    int result = 0;
    int attempts = 0;
    {
      FailAllocations fail(k);
      result = decoder->Create(&description);
      attempts = FailAllocations::Attempts();
    }
    if (attempts < k) {
      EXPECT_EQ(result, 1);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(k));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(Seam::StorageOf(*decoder).Released());
    EXPECT_EQ(Seam::StagedCount(*decoder), 0);
  }
}

const Bytes kHeader44k = {0xFF, 0xFB, 0x90, 0x00, 0x00, 0x00, 0x00, 0x00};

struct DetectionOuts {
  DetectionOuts() {
    std::memset(&format, 0xA5, sizeof format);
    bitRate = 0xA5A5A5A5u;
    std::memcpy(context.fourcc, "zzzz", 4);
  }
  bool NothingWritten() const {
    AudioFormat sentinel;
    std::memset(&sentinel, 0xA5, sizeof sentinel);
    return std::memcmp(&format, &sentinel, sizeof format) == 0 && bitRate == 0xA5A5A5A5u &&
           std::memcmp(context.fourcc, "zzzz", 4) == 0;
  }
  AudioFormat format;
  std::uint32_t bitRate;
  ProbeContext context{0, nullptr, {0, 0, 0, 0}};
};

InputSample SampleOf(const Bytes& bytes) {
  InputSample sample;
  std::memset(&sample, 0, sizeof sample);
  sample.data = bytes.data();
  sample.dataSize = static_cast<std::uint32_t>(bytes.size());
  return sample;
}

Bytes AccumulatorBytes(const ProbeContext& context) {
  auto* accumulator = static_cast<BufferStream*>(context.accumulator);
  Bytes bytes(static_cast<std::size_t>(accumulator->GetLength()));
  if (bytes.empty()) return bytes;
  accumulator->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  accumulator->Write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  return bytes;
}

void Release(ProbeContext& context) {
  context.state = 2;
  DetectFormat(nullptr, &context, nullptr, nullptr, 0);
}

TEST(DetectionOutOfMemory, SingleSampleWritesNothing) {
  const InputSample sample = SampleOf(kHeader44k);
  for (int k = 1;; ++k) {
    ASSERT_LT(k, kMaxAllocations);
    DetectionOuts o;
    int attempts = 0;
    {
      FailAllocations fail(k);
      DetectFormat(&sample, nullptr, &o.format, &o.bitRate, 0);
      attempts = FailAllocations::Attempts();
    }
    if (attempts < k) {
      EXPECT_EQ(o.format.sampleRate, 44100u);
      break;
    }
    EXPECT_TRUE(o.NothingWritten()) << "allocation " << k << " failed";
  }
}

TEST(DetectionOutOfMemory, FirstAccumulatingCallLeavesNoAccumulator) {
  const InputSample sample = SampleOf(kHeader44k);
  for (int k = 1;; ++k) {
    ASSERT_LT(k, kMaxAllocations);
    DetectionOuts o;
    int attempts = 0;
    {
      FailAllocations fail(k);
      DetectFormat(&sample, &o.context, &o.format, &o.bitRate, 0);
      attempts = FailAllocations::Attempts();
    }
    if (attempts < k) {
      EXPECT_EQ(std::string(o.context.fourcc, 4), "MP3 ");
      Release(o.context);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(k));
    EXPECT_TRUE(o.NothingWritten());
    EXPECT_EQ(o.context.accumulator, nullptr);
    Release(o.context);
  }
}

// Gathered bytes and a new sample: after a failure the accumulator holds the gathered bytes.
void CheckAccumulatingFailures(const Bytes& gathered, const Bytes& fresh) {
  const InputSample first = SampleOf(gathered);
  const InputSample second = SampleOf(fresh);
  for (int k = 1;; ++k) {
    ASSERT_LT(k, kMaxAllocations);
    DetectionOuts o;
    DetectFormat(&first, &o.context, &o.format, &o.bitRate, 0);
    ASSERT_TRUE(o.NothingWritten());
    void* const accumulator = o.context.accumulator;
    ASSERT_EQ(AccumulatorBytes(o.context), gathered);
    int attempts = 0;
    {
      FailAllocations fail(k);
      DetectFormat(&second, &o.context, &o.format, &o.bitRate, 0);
      attempts = FailAllocations::Attempts();
    }
    if (attempts < k) {
      Release(o.context);
      break;
    }
    SCOPED_TRACE("allocation " + std::to_string(k));
    EXPECT_TRUE(o.NothingWritten());
    EXPECT_EQ(o.context.accumulator, accumulator);
    EXPECT_EQ(AccumulatorBytes(o.context), gathered);
    Release(o.context);
  }
}

TEST(DetectionOutOfMemory, GatheredBytesSurvive) {
  CheckAccumulatingFailures(Bytes(kHeader44k.begin(), kHeader44k.begin() + 5),
                            Bytes(kHeader44k.begin() + 5, kHeader44k.end()));
}

TEST(DetectionOutOfMemory, BytesOfARejectedHeaderSurvive) {
  // A rejected sync position keeps its header's 8 bytes; 3000 more bytes are examined with them.
  CheckAccumulatingFailures(Concat({0xFF, 0xE0}, Zeros(6)), Zeros(3000));
}

TEST(PcmBufferOutOfMemory, FrameIsDroppedWholeAndChannelsStayInOrder) {
  // 140 layer I frames of 1536 bytes of PCM each, with different signals in the two channels:
  // 133 fit the PCM buffer's 204800 bytes, the 134th needs it to grow.
  const int frames = 140;
  const std::size_t framePcm = 1536;
  Bytes stream;
  for (int i = 0; i < frames; ++i)
    stream = Concat(stream, ToneFrameLayerI(false, 3, static_cast<unsigned>(i)));
  stream = Concat(stream, Zeros(8));

  DecoderPtr reference = MakeDecoder(48000, 2);
  Push(reference.get(), stream, 0);
  const Bytes expected = JoinPcm(DecodeAll(reference.get()));
  ASSERT_EQ(expected.size(), frames * framePcm);

  DecoderPtr d = MakeDecoder(48000, 2);
  Push(d.get(), stream, 0);
  const OutputSample* out = nullptr;
  int attempts = 0;
  {
    FailAllocations fail(1);
    out = Decode(d.get());
    attempts = FailAllocations::Attempts();
  }
  ASSERT_GE(attempts, 1) << "the PCM buffer did not need to grow";
  ASSERT_NE(out, nullptr);
  const Bytes first(out->data, out->data + out->dataSize);
  EXPECT_EQ(first, Bytes(expected.begin(), expected.begin() + 133 * framePcm));
  // The pass ended behind the dropped frame: it counts as used up, the rest is the tail.
  EXPECT_EQ(Seam::UsedUpByLastPass(*d), 134 * 384);
  EXPECT_EQ(Seam::StagedCount(*d), (frames - 134) * 384 + 8);

  const Bytes rest = JoinPcm(DecodeAll(d.get()));
  EXPECT_EQ(rest, Bytes(expected.begin() + 134 * framePcm, expected.end()));
}

}  // namespace
