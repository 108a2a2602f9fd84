// SPDX-License-Identifier: GPL-2.0-or-later
// Out of memory in the decoding pass for the layer III buffers, which are allocated when the
// first layer III frame is decoded: the bit reservoir, which the decoder allocates zero-filled
// with calloc just before libmad would (libmad would take it with malloc), and the overlap
// buffer, which libmad allocates with calloc. Either failure is reported as libmad reports its
// own, MAD_ERROR_NOMEM, with the pass rewound to the frame.
//
// This program is linked against a static libmad with -Wl,--wrap=calloc, so that both callocs go
// through the wrapper below, which fails while told to. Linux only.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder/mpa_decoder.h"
#include "decoder_test_seam.h"
#include "decoder_test_util.h"
#include "plugin/entry_points.h"

extern "C" void* __real_calloc(std::size_t count, std::size_t size);

namespace {

using Seam = MpaDecoderTestSeam;

bool failCalloc = false;
int passedCallocs = 0;  // callocs let through before failing ones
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

extern "C" void* __wrap_calloc(std::size_t count, std::size_t size) {
  if (failCalloc && passedCallocs > 0) {
    --passedCallocs;
    return __real_calloc(count, size);
  }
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
  // Fails every calloc after the first `passed`.
  explicit Failing(int passed) {
    failedCalls = 0;
    failCalloc = true;
    passedCallocs = passed;
  }
  ~Failing() { failCalloc = false; }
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
      // The reservoir's calloc comes first, and only while there is none.
      const bool reservoirDue = Seam::StorageOf(*d).mainData == nullptr;
      Failing failing(overlapBuffer && reservoirDue ? 1 : 0);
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
