// SPDX-License-Identifier: GPL-2.0-or-later
// Output samples and their time stamps: the look-up through the input's time codes, the filling
// in of missing stamps, the continuity rule, durations, and PCM beyond one output's size.
//
// The streams are silent frames pushed one per input sample, with a Decode after each push, so
// that every output carries exactly one frame's PCM and the time stamp of that frame's push.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/mpa_decoder.h"
#include "decoder/pcm_duration.h"
#include "decoder_test_seam.h"
#include "decoder_test_util.h"
#include "plugin/entry_points.h"

namespace {

using Seam = MpaDecoderTestSeam;

using mpadec_test::Bytes;
using mpadec_test::Concat;
using mpadec_test::DecodeAll;
using mpadec_test::DecoderPtr;
using mpadec_test::FrameKind;
using mpadec_test::MakeDecoder;
using mpadec_test::Output;
using mpadec_test::Push;
using mpadec_test::SilentFrames;
using mpadec_test::Zeros;

constexpr std::int64_t kNone = -1;
constexpr std::int64_t kE = 261224;  // expected start after a first output at 0 of one frame
constexpr std::int32_t kFrameDuration = 261224;  // 4608 / 176400 * 10^7, truncated

// One step of a script: push one frame (or reset), then Decode once.
struct Step {
  enum Kind { kFrame, kReset } kind;
  std::int64_t pushStamp;
  // What the Decode returns: no output, or one with this time stamp and duration.
  bool output;
  std::int64_t timeStamp;
  std::int32_t duration;
};

Step Frame(std::int64_t pushStamp) { return Step{Step::kFrame, pushStamp, false, 0, 0}; }
Step Frame(std::int64_t pushStamp, std::int64_t timeStamp, std::int32_t duration) {
  return Step{Step::kFrame, pushStamp, true, timeStamp, duration};
}
Step ResetDecoderStep() { return Step{Step::kReset, 0, false, 0, 0}; }

struct StampCase {
  const char* name;
  FrameKind kind;
  std::uint32_t described;  // channels of the description; rate from the frames, 16 bits
  std::vector<Step> steps;
};

std::ostream& operator<<(std::ostream& os, const StampCase& c) { return os << c.name; }

// First output at 0 (pushed with the first frame), then the second frame's stamp is looked up.
StampCase Second(const char* name, std::int64_t secondStamp, std::int64_t expected) {
  return StampCase{
      name,
      mpadec_test::kL3Mpeg1Stereo44,
      2,
      {Frame(0), Frame(secondStamp, 0, kFrameDuration), Frame(kNone, expected, kFrameDuration)}};
}

std::vector<StampCase> StampCases() {
  const std::int64_t twoTo32 = std::int64_t{1} << 32;
  return {
      Second("NextWithoutStampContinues", kNone, kE),
      Second("ExactlyExpected", kE, kE),
      Second("Plus320000Snaps", kE + 320000, kE),
      Second("Plus320001Stands", kE + 320001, kE + 320001),
      Second("Plus881999Stands", kE + 881999, kE + 881999),
      Second("Plus882000Snaps", kE + 882000, kE),
      Second("Minus400000Stands", kE - 400000, kE - 400000),
      Second("Minus100Snaps", kE - 100, kE),
      Second("Plus2To32Plus100Snaps", kE + twoTo32 + 100, kE),
      Second("Plus2To32Plus400000Stands", kE + twoTo32 + 400000, kE + twoTo32 + 400000),
      // The low 32 bits of the distance read as a negative number: the stamp stands.
      Second("Plus2To31Plus5Stands", kE + (std::int64_t{1} << 31) + 5,
             kE + (std::int64_t{1} << 31) + 5),
      StampCase{"AllWithoutStamp",
                mpadec_test::kL3Mpeg1Stereo44,
                2,
                {Frame(kNone), Frame(kNone, kNone, kFrameDuration),
                 Frame(kNone, kNone, kFrameDuration), Frame(kNone, kNone, kFrameDuration)}},
      StampCase{"FirstStampStandsWhateverItIs",
                mpadec_test::kL3Mpeg1Stereo44,
                2,
                {Frame(5000000), Frame(kNone, 5000000, kFrameDuration),
                 Frame(kNone, 5000000 + kE, kFrameDuration)}},
      StampCase{"StampStandsWhileNoOutputHadOne",
                mpadec_test::kL3Mpeg1Stereo44,
                2,
                {Frame(kNone), Frame(5000000, kNone, kFrameDuration),
                 Frame(kNone, 5000000, kFrameDuration),
                 Frame(5000000 + kE + 100, 5000000 + kE, kFrameDuration)}},
      StampCase{
          "ResetForgetsThePreviousOutput",
          mpadec_test::kL3Mpeg1Stereo44,
          2,
          {Frame(0), Frame(kNone, 0, kFrameDuration), ResetDecoderStep(), Frame(7000000),
           Frame(kNone, 7000000, kFrameDuration), Frame(kNone, 7000000 + kE, kFrameDuration)}},
      StampCase{"Stereo48kHz",
                mpadec_test::kL3Mpeg1Stereo48,
                2,
                {Frame(0), Frame(kNone, 0, 240000), Frame(kNone, 240000, 240000)}},
      // A description without channels gives no bytes-per-second figure: the duration comes
      // from the decoded PCM's own format.
      StampCase{"NoChannelsDescribedStereoPcm",
                mpadec_test::kL3Mpeg1Stereo44,
                0,
                {Frame(0), Frame(kNone, 0, kFrameDuration), Frame(kNone, kE, kFrameDuration)}},
      StampCase{"NoChannelsDescribedMonoPcm",
                mpadec_test::kL3Mpeg1Mono48,
                0,
                {Frame(0), Frame(kNone, 0, 240000), Frame(kNone, 240000, 240000)}},
  };
}

class TimeStamps : public testing::TestWithParam<StampCase> {};

TEST_P(TimeStamps, FollowTheScript) {
  const StampCase& c = GetParam();
  DecoderPtr d = MakeDecoder(c.kind.sampleRate, c.described);
  ASSERT_NE(d, nullptr);
  const Bytes frame = SilentFrames(c.kind, 1);
  std::size_t index = 0;
  for (const Step& step : c.steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    if (step.kind == Step::kReset) {
      ResetDecoder(d.get());
      continue;
    }
    Push(d.get(), frame, step.pushStamp);
    const std::int64_t lastTimeStamp = Seam::LastTimeStamp(*d);
    const std::int32_t lastDuration = Seam::LastDuration(*d);
    const OutputSample& record = Seam::Output(*d);
    Bytes recordBefore(sizeof record);
    std::memcpy(recordBefore.data(), &record, sizeof record);
    const OutputSample* out = Decode(d.get());
    if (!step.output) {
      EXPECT_EQ(out, nullptr);
      EXPECT_EQ(Seam::LastTimeStamp(*d), lastTimeStamp);
      EXPECT_EQ(Seam::LastDuration(*d), lastDuration);
      EXPECT_EQ(std::memcmp(recordBefore.data(), &record, sizeof record), 0);
      continue;
    }
    ASSERT_EQ(out, &record);
    EXPECT_EQ(out->timeStamp, step.timeStamp);
    EXPECT_EQ(out->timeStampCopy, out->timeStamp);
    EXPECT_EQ(out->duration, step.duration);
    EXPECT_EQ(out->dataSize, static_cast<std::uint32_t>(c.kind.pcmBytes));
    EXPECT_EQ(out->sampleRate, c.kind.sampleRate);
    EXPECT_EQ(out->channels, c.kind.channels);
    EXPECT_EQ(out->bitsPerSample, 16u);
    EXPECT_EQ(Seam::LastTimeStamp(*d), out->timeStamp);
    EXPECT_EQ(Seam::LastDuration(*d), out->duration);
  }
}

INSTANTIATE_TEST_SUITE_P(Script, TimeStamps, testing::ValuesIn(StampCases()),
                         [](const testing::TestParamInfo<StampCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(OutputSize, PcmBeyondOneOutputGoesOutWithTheNext) {
  const FrameKind& kind = mpadec_test::kL3Mpeg1Stereo44;
  DecoderPtr d = MakeDecoder(44100, 2);
  // 50 frames: the pass decodes 49 of them, 225792 bytes of PCM.
  Push(d.get(), SilentFrames(kind, 50), 0);
  const OutputSample* out = Decode(d.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->dataSize, 204800u);
  EXPECT_EQ(out->timeStamp, 0);
  EXPECT_EQ(out->duration, 11609977);
  EXPECT_EQ(Seam::HeldPcm(*d), 225792 - 204800);

  // The next pass decodes the 50th frame: the 20992 bytes left over go out first, with its PCM
  // behind them, and the stamp continues from the first output.
  Push(d.get(), SilentFrames(kind, 1), kNone);
  out = Decode(d.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->dataSize, 20992u + 4608u);
  EXPECT_EQ(out->timeStamp, 11609977);
  EXPECT_EQ(out->timeStampCopy, 11609977);
  EXPECT_EQ(out->duration, 1451247);  // 25600 / 176400 * 10^7
  EXPECT_EQ(Decode(d.get()), nullptr);
}

TEST(OutputSize, LeftoverPcmGoesOutWithoutNewInput) {
  const FrameKind& kind = mpadec_test::kL3Mpeg1Stereo44;
  DecoderPtr d = MakeDecoder(44100, 2);
  Push(d.get(), Concat(SilentFrames(kind, 49), Zeros(8)), 0);
  const std::vector<Output> outputs = DecodeAll(d.get());
  ASSERT_EQ(outputs.size(), 2u);
  EXPECT_EQ(outputs[0].pcm.size(), 204800u);
  EXPECT_EQ(outputs[0].duration, 11609977);
  EXPECT_EQ(outputs[1].pcm.size(), 20992u);
  EXPECT_EQ(outputs[1].timeStamp, 11609977);
  EXPECT_EQ(outputs[1].duration, 1190022);
}

TEST(Duration, FromThePcmsOwnFormat) {
  struct Case {
    std::uint32_t sampleRate, channels, bits;
  };
  // 4608 bytes of 44.1 kHz stereo PCM last 261224 units whatever the description says: an
  // output is timed by the format of its own PCM.
  const std::vector<Case> cases = {
      {44100, 2, 16}, {48000, 2, 16}, {44100, 1, 12}, {44100, 1, 16}, {40000, 3, 12}, {44100, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.sampleRate << " Hz, " << c.channels << " ch, " << c.bits << " bits");
    DecoderPtr d = MakeDecoder(c.sampleRate, c.channels, c.bits);
    Push(d.get(), Concat(SilentFrames(mpadec_test::kL3Mpeg1Stereo44, 1), Zeros(8)), 0);
    const OutputSample* out = Decode(d.get());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->dataSize, 4608u);
    EXPECT_EQ(out->duration, 261224);
  }
}

TEST(Duration, OfBytesAtARate) {
  struct Case {
    std::uint64_t bytes;
    std::int64_t bytesPerSecond;
    std::int32_t duration;
  };
  constexpr std::int32_t kMax = 2147483647;
  constexpr std::int32_t kMin = -kMax - 1;
  const std::vector<Case> cases = {
      {4608, 176400, 261224},      // truncated, not rounded: 261224.49...
      {25600, 176400, 1451247},    // 1451247.16...
      {176400, 176400, 10000000},  // exactly a second
      {0, 176400, 0},
      {4608, 0, 0},  // no rate to time by
      {1, 3, 3333333},
      {1, -3, -3333333},  // a wrapped, negative rate: truncated toward zero
      {4608, 1, kMax},    // beyond the range: clamped
      {4608, -1, kMin},
      {~std::uint64_t{0}, 4294967295, kMax},
      {214, 1, 2140000000},
      {4294967295u, 4294967295, 10000000},  // the largest rate a host's 32-bit figure holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes << " bytes at " << c.bytesPerSecond);
    EXPECT_EQ(MpaPcmDuration(c.bytes, c.bytesPerSecond), c.duration);
  }
}

}  // namespace
