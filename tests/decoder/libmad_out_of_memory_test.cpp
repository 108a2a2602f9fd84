// SPDX-License-Identifier: GPL-2.0-or-later
// libmad out of memory in the decoding pass. libmad allocates its layer III buffers (the bit
// reservoir with malloc, the overlap buffer with calloc) when the first layer III frame is
// decoded, and reports MAD_ERROR_NOMEM when that fails, rewinding to the frame.
//
// This program is linked against a static libmad with -Wl,--wrap=malloc,--wrap=calloc, so that
// libmad's calls go through the wrappers below, which fail while told to. Linux only.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/mpa_decoder.h"
#include "decoder_test_seam.h"
#include "decoder_test_util.h"
#include "plugin/entry_points.h"

extern "C" void* __real_malloc(std::size_t size);
extern "C" void* __real_calloc(std::size_t count, std::size_t size);

namespace {

using Seam = MpaDecoderTestSeam;

bool failMalloc = false;
bool failCalloc = false;
int failedCalls = 0;
// A pass that retried the failing frame without end would hang the test; past this many
// failures memory comes back, and the count shows the retries instead.
constexpr int kMaxFailures = 1000;

bool FailNow(bool armed) {
  if (!armed || failedCalls >= kMaxFailures) return false;
  ++failedCalls;
  return true;
}

}  // namespace

extern "C" void* __wrap_malloc(std::size_t size) {
  if (FailNow(failMalloc)) return nullptr;
  return __real_malloc(size);
}

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (FailNow(failCalloc)) return nullptr;
  return __real_calloc(count, size);
}

namespace {

using mpadec_test::Bytes;
using mpadec_test::Concat;
using mpadec_test::DecoderPtr;
using mpadec_test::JoinPcm;
using mpadec_test::SilentFrames;
using mpadec_test::Zeros;

struct Failing {
  Failing(bool malloc, bool calloc) {
    failedCalls = 0;
    failMalloc = malloc;
    failCalloc = calloc;
  }
  ~Failing() {
    failMalloc = false;
    failCalloc = false;
  }
};

class LibmadOutOfMemory : public testing::TestWithParam<bool> {};

TEST_P(LibmadOutOfMemory, PassEndsWithTheFrameAsTheTail) {
  const bool overlapBuffer = GetParam();  // false: the bit reservoir fails; true: the overlap
  const mpadec_test::FrameKind& kind = mpadec_test::kL3Mpeg1Stereo44;
  DecoderPtr d = mpadec_test::MakeDecoderFor(kind);
  ASSERT_EQ(Seam::StorageOf(*d).mainData, nullptr);
  ASSERT_EQ(Seam::StorageOf(*d).overlap, nullptr);
  const Bytes stream = Concat(SilentFrames(kind, 3), Zeros(8));
  mpadec_test::Push(d.get(), stream, 0);

  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    const OutputSample* out = nullptr;
    int failed = 0;
    {
      Failing failing(!overlapBuffer, overlapBuffer);
      out = Decode(d.get());
      failed = failedCalls;
    }
    // One attempt per pass, no retry loop; nothing is lost.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Seam::StreamError(*d), MAD_ERROR_NOMEM);
    EXPECT_EQ(Seam::UsedUpByLastPass(*d), 0);
    EXPECT_EQ(Seam::StagedCount(*d), static_cast<std::int32_t>(stream.size()));
    EXPECT_EQ(Seam::Staged(*d), stream);
  }

  // With memory back the frames decode as if nothing had happened.
  const std::vector<mpadec_test::Output> outputs = mpadec_test::DecodeAll(d.get());
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].pcm, Bytes(3 * 4608, 0));
  EXPECT_EQ(outputs[0].timeStamp, 0);
  EXPECT_NE(Seam::StorageOf(*d).mainData, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Buffers, LibmadOutOfMemory, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("Overlap")
                                              : std::string("BitReservoir");
                         });

}  // namespace
