// SPDX-License-Identifier: GPL-2.0-or-later
// The decoding pass: sample conversion, channel interleaving, PCM per frame, what is staged and
// counted as used up after each pass, the sample-rate guard, and a frame too long for the
// staging buffer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/mpa_decoder.h"
#include "decoder/pcm_conversion.h"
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
using mpadec_test::JoinPcm;
using mpadec_test::MakeDecoder;
using mpadec_test::MakeDecoderFor;
using mpadec_test::Output;
using mpadec_test::Push;
using mpadec_test::SampleAt;
using mpadec_test::SilentFrames;
using mpadec_test::ToneFrameLayerI;
using mpadec_test::Zeros;

constexpr std::int32_t kStaging = 204800;

// Bytes without the frame sync pattern: no byte is 0xFF.
Bytes NoSyncBytes(std::size_t n) {
  Bytes bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

TEST(SampleConversion, RoundsHalvesUpAndClips) {
  struct Case {
    mad_fixed_t sample;
    std::int16_t value;
  };
  const std::vector<Case> cases = {
      {0, 0},
      {4095, 0},
      {4096, 1},
      {8191, 1},
      {12288, 2},
      {-4096, 0},
      {-4097, -1},
      {-12289, -2},
      {0x08000000, 16384},
      {0x0FFFDFFF, 32767},
      {0x0FFFF000 - 1, 32767},
      {0x0FFFF000, 32767},
      {0x10000000, 32767},
      {0x10001000, 32767},
      {INT_MAX - 4095, 32767},
      {INT_MAX, 32767},
      {-0x0FFFF000, -32767},
      {-0x0FFFF001, -32768},
      {-0x10000000, -32768},
      {-0x10000001, -32768},
      {-0x10001000, -32768},
      {-0x10001001, -32768},
      {INT_MIN, -32768},
  };
  for (const Case& c : cases) EXPECT_EQ(MpaScaleSample(c.sample), c.value) << c.sample;
}

// Samples for the conversion comparisons: every value within 700 of each rounding and clipping
// edge (and of the ends of the 32-bit range), a sweep over the whole range, and pseudo-random
// values.
std::vector<mad_fixed_t> ConversionSamples() {
  std::vector<mad_fixed_t> samples;
  const std::int64_t edges[] = {0,           4096,        -4096,      8192,       -8192,
                                0x08000000,  0x0FFFF000,  0x0FFFFFFF, 0x10000000, -0x0FFFF000,
                                -0x10000000, -0x10001000, INT_MAX,    INT_MIN};
  for (const std::int64_t edge : edges) {
    for (std::int64_t v = edge - 700; v <= edge + 700; ++v) {
      if (v >= INT_MIN && v <= INT_MAX) samples.push_back(static_cast<mad_fixed_t>(v));
    }
  }
  for (std::int64_t v = INT_MIN; v <= INT_MAX; v += 65521)
    samples.push_back(static_cast<mad_fixed_t>(v));
  std::uint32_t state = 12345;
  for (int i = 0; i < 100000; ++i) {
    state = state * 1664525u + 1013904223u;
    samples.push_back(static_cast<mad_fixed_t>(state));
  }
  return samples;
}

// The interleaved conversion: channel 0 first, every value MpaScaleSample's, little-endian; and
// the vector version byte for byte the scalar one, on every length (its tails included).
TEST(SampleConversion, InterleavedAndTheSameOnEveryPath) {
  const std::vector<mad_fixed_t> samples = ConversionSamples();
  const std::size_t half = samples.size() / 2;
  const mad_fixed_t* left = samples.data();
  const mad_fixed_t* right = samples.data() + half;
  const int lengths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 384, 576, 1152};
  for (const bool stereo : {false, true}) {
    for (const int length : lengths) {
      SCOPED_TRACE(testing::Message() << (stereo ? "stereo, " : "mono, ") << length);
      const std::size_t values = static_cast<std::size_t>(length) * (stereo ? 2 : 1);
      // Every start in the samples, in steps of a whole frame's length (at least 1).
      const std::size_t step = length > 0 ? static_cast<std::size_t>(length) : half;
      for (std::size_t from = 0; from + static_cast<std::size_t>(length) <= half; from += step) {
        std::vector<std::int16_t> scalar(values + 1, 0x5A5A);
        MpaConvertPcmScalar(left + from, stereo ? right + from : nullptr, length, scalar.data());
        for (std::size_t i = 0; i < static_cast<std::size_t>(length); ++i) {
          const std::size_t at = stereo ? 2 * i : i;
          const Bytes bytes(reinterpret_cast<const std::uint8_t*>(&scalar[at]),
                            reinterpret_cast<const std::uint8_t*>(&scalar[at]) + 2);
          const std::int16_t value = MpaScaleSample(left[from + i]);
          ASSERT_EQ(bytes, (Bytes{static_cast<std::uint8_t>(value & 0xFF),
                                  static_cast<std::uint8_t>((value >> 8) & 0xFF)}))
              << left[from + i];
          if (stereo) {
            ASSERT_EQ(scalar[at + 1], MpaScaleSample(right[from + i])) << right[from + i];
          }
        }
        ASSERT_EQ(scalar[values], 0x5A5A) << "written beyond the frame";
#if MPADEC_PCM_SSE2
        std::vector<std::int16_t> vector(values + 1, 0x5A5A);
        MpaConvertPcmSse2(left + from, stereo ? right + from : nullptr, length, vector.data());
        ASSERT_EQ(vector, scalar) << "from sample " << from;
#endif
        if (length == 0) break;
      }
    }
  }
}

// Silent frames of one kind: PCM bytes per frame, format of the output, and zero samples.
class BytesPerFrame : public testing::TestWithParam<FrameKind> {};

TEST_P(BytesPerFrame, SilentFramesGiveTheirPcmLength) {
  const FrameKind& kind = GetParam();
  DecoderPtr d = MakeDecoderFor(kind);
  ASSERT_NE(d, nullptr);
  Push(d.get(), Concat(SilentFrames(kind, 3), Zeros(8)), 0);
  const OutputSample* out = Decode(d.get());
  ASSERT_NE(out, nullptr);
  const Output output = mpadec_test::Capture(*out);
  EXPECT_EQ(output.pcm.size(), 3u * static_cast<std::size_t>(kind.pcmBytes));
  EXPECT_EQ(output.sampleRate, kind.sampleRate);
  EXPECT_EQ(output.channels, kind.channels);
  EXPECT_EQ(output.bitsPerSample, 16u);
  EXPECT_EQ(output.pcm, Bytes(output.pcm.size(), 0));
  // The 8 bytes behind the last frame: libmad skips the first and keeps 7.
  EXPECT_EQ(Seam::UsedUpByLastPass(*d), 3 * kind.frameBytes + 1);
  EXPECT_EQ(Seam::StagedCount(*d), 7);
  EXPECT_EQ(Decode(d.get()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Frames, BytesPerFrame,
                         testing::Values(mpadec_test::kL1Mpeg1Stereo, mpadec_test::kL1Mpeg1Mono,
                                         mpadec_test::kL1Mpeg2Stereo, mpadec_test::kL2Mpeg1Stereo,
                                         mpadec_test::kL2Mpeg1Mono, mpadec_test::kL2Mpeg2Stereo,
                                         mpadec_test::kL3Mpeg1Stereo44,
                                         mpadec_test::kL3Mpeg1Stereo48, mpadec_test::kL3Mpeg1Mono48,
                                         mpadec_test::kL3Mpeg1Dual48, mpadec_test::kL3Mpeg1Stereo32,
                                         mpadec_test::kL3Mpeg2Stereo24,
                                         mpadec_test::kL3Mpeg2Stereo22,
                                         mpadec_test::kL3Mpeg25Stereo, mpadec_test::kL3Mpeg25Mono),
                         [](const testing::TestParamInfo<FrameKind>& param) {
                           return std::string(param.param.name);
                         });

// Layer I tone frames, each followed by the next, and 8 bytes after the last.
Bytes ToneStream(bool mono, unsigned channelMask, int frames) {
  Bytes bytes;
  for (int i = 0; i < frames; ++i)
    bytes = Concat(bytes, ToneFrameLayerI(mono, channelMask, static_cast<unsigned>(i)));
  return Concat(bytes, Zeros(8));
}

Bytes DecodeStream(const Bytes& stream, std::uint32_t channels) {
  DecoderPtr d = MakeDecoder(48000, channels);
  Push(d.get(), stream, 0);
  return JoinPcm(DecodeAll(d.get()));
}

bool AnyNonZero(const Bytes& pcm, std::size_t first, std::size_t step) {
  for (std::size_t i = first; 2 * i < pcm.size(); i += step)
    if (SampleAt(pcm, i) != 0) return true;
  return false;
}

bool AllZero(const Bytes& pcm, std::size_t first, std::size_t step) {
  return !AnyNonZero(pcm, first, step);
}

TEST(Interleaving, ChannelZeroFirstThenChannelOne) {
  const int frames = 4;
  const Bytes left = DecodeStream(ToneStream(false, 1, frames), 2);
  ASSERT_EQ(left.size(), static_cast<std::size_t>(frames) * 1536u);
  EXPECT_TRUE(AnyNonZero(left, 0, 2));
  EXPECT_TRUE(AllZero(left, 1, 2));

  const Bytes right = DecodeStream(ToneStream(false, 2, frames), 2);
  ASSERT_EQ(right.size(), left.size());
  EXPECT_TRUE(AllZero(right, 0, 2));
  EXPECT_TRUE(AnyNonZero(right, 1, 2));

  // A mono frame carries channel 0 alone, one value per sample instant; the same coded samples
  // give the same values as in channel 0 of the stereo frames.
  const Bytes mono = DecodeStream(ToneStream(true, 1, frames), 1);
  ASSERT_EQ(mono.size(), left.size() / 2);
  for (std::size_t i = 0; 2 * i < mono.size(); ++i)
    ASSERT_EQ(SampleAt(mono, i), SampleAt(left, 2 * i)) << "sample instant " << i;
}

TEST(Interleaving, PassConvertsEverySynthesisedSample) {
  // After the pass, synth holds the last frame's samples: its share of the output must be
  // exactly their converted values, little-endian, channel 0 first.
  DecoderPtr d = MakeDecoder(48000, 2);
  Push(d.get(), ToneStream(false, 3, 3), 0);
  const Bytes pcm = JoinPcm(DecodeAll(d.get()));
  const mad_pcm& last = Seam::LastSynthesis(*d);
  ASSERT_EQ(last.channels, 2);
  ASSERT_EQ(last.length, 384);
  ASSERT_EQ(pcm.size(), 3u * 1536u);
  const std::size_t first = pcm.size() / 2 - 2u * last.length;
  bool signal = false;
  for (std::size_t i = 0; i < last.length; ++i) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      const std::int16_t value = MpaScaleSample(last.samples[ch][i]);
      const std::size_t at = 2 * (first + 2 * i + ch);
      ASSERT_EQ(pcm[at], static_cast<std::uint8_t>(value & 0xFF)) << i << "/" << ch;
      ASSERT_EQ(pcm[at + 1], static_cast<std::uint8_t>((value >> 8) & 0xFF)) << i << "/" << ch;
      signal = signal || value != 0;
    }
  }
  EXPECT_TRUE(signal);
}

// Frames pushed one per PushInput: each comes out one push later, once 8 bytes follow it.
class OneFramePerPush : public testing::TestWithParam<FrameKind> {};

TEST_P(OneFramePerPush, EachFrameComesOutOnePushLater) {
  const FrameKind& kind = GetParam();
  DecoderPtr d = MakeDecoderFor(kind);
  const Bytes frame = SilentFrames(kind, 1);
  Push(d.get(), frame, 0);
  EXPECT_EQ(Decode(d.get()), nullptr);
  EXPECT_EQ(Seam::UsedUpByLastPass(*d), 0);
  EXPECT_EQ(Seam::StagedCount(*d), kind.frameBytes);
  for (int i = 1; i < 5; ++i) {
    Push(d.get(), frame, i);
    const OutputSample* out = Decode(d.get());
    ASSERT_NE(out, nullptr) << "push " << i;
    EXPECT_EQ(out->dataSize, static_cast<std::uint32_t>(kind.pcmBytes));
    EXPECT_EQ(Seam::UsedUpByLastPass(*d), kind.frameBytes);
    EXPECT_EQ(Seam::StagedCount(*d), kind.frameBytes);
  }
  // Without 8 more bytes the last frame stays where it is.
  EXPECT_EQ(Decode(d.get()), nullptr);
  EXPECT_EQ(Seam::UsedUpByLastPass(*d), 0);
  EXPECT_EQ(Seam::StagedCount(*d), kind.frameBytes);
  Push(d.get(), Zeros(7), 5);
  EXPECT_EQ(Decode(d.get()), nullptr);
  Push(d.get(), Zeros(1), 6);
  const OutputSample* out = Decode(d.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->dataSize, static_cast<std::uint32_t>(kind.pcmBytes));
}

INSTANTIATE_TEST_SUITE_P(Frames, OneFramePerPush,
                         testing::Values(mpadec_test::kL1Mpeg1Stereo, mpadec_test::kL2Mpeg1Mono,
                                         mpadec_test::kL3Mpeg1Stereo44, mpadec_test::kL3Mpeg25Mono),
                         [](const testing::TestParamInfo<FrameKind>& param) {
                           return std::string(param.param.name);
                         });

TEST(Staging, BytesWithoutSyncAreUsedUpButForTheLastEight) {
  struct Case {
    std::size_t pushed;
    std::int32_t usedUp;
    std::size_t staged;
  };
  const std::vector<Case> cases = {
      {1000, 992, 8}, {9, 1, 8}, {8, 1, 7}, {5, 0, 5}, {1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pushed << " bytes");
    DecoderPtr d = MakeDecoder(44100, 2);
    const Bytes bytes = NoSyncBytes(c.pushed);
    Push(d.get(), bytes, 0);
    EXPECT_EQ(Decode(d.get()), nullptr);
    EXPECT_EQ(Seam::UsedUpByLastPass(*d), c.usedUp);
    EXPECT_EQ(Seam::Staged(*d),
              Bytes(bytes.end() - static_cast<std::ptrdiff_t>(c.staged), bytes.end()));
    EXPECT_EQ(Seam::HeldPcm(*d), 0);
    EXPECT_EQ(Seam::Input(*d).GetLength(), 0);
  }
}

TEST(Staging, FewerThanEightBytesStayAcrossPasses) {
  DecoderPtr d = MakeDecoder(44100, 2);
  const Bytes five = {0xFF, 0xFB, 0x90, 0x00, 0x00};
  Push(d.get(), five, 0);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Decode(d.get()), nullptr);
    EXPECT_EQ(Seam::UsedUpByLastPass(*d), 0);
    EXPECT_EQ(Seam::Staged(*d), five);
  }
}

TEST(Staging, IncompleteFrameIsRetriedOnTheTail) {
  const FrameKind& kind = mpadec_test::kL3Mpeg1Stereo44;
  DecoderPtr d = MakeDecoderFor(kind);
  const Bytes frames = SilentFrames(kind, 2);
  // One whole frame (with 8 bytes behind it) and most of the next.
  const Bytes pushed(frames.begin(), frames.end() - 100);
  Push(d.get(), pushed, 0);
  ASSERT_NE(Decode(d.get()), nullptr);
  EXPECT_EQ(Seam::UsedUpByLastPass(*d), kind.frameBytes);
  const Bytes tail(pushed.begin() + kind.frameBytes, pushed.end());
  EXPECT_EQ(Seam::Staged(*d), tail);
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(Decode(d.get()), nullptr);
    EXPECT_EQ(Seam::UsedUpByLastPass(*d), 0);
    EXPECT_EQ(Seam::Staged(*d), tail);
  }
}

TEST(Staging, ADecodeGoesOnThroughBytesWithoutAFrame) {
  DecoderPtr d = MakeDecoder(44100, 2);
  const Bytes bytes = NoSyncBytes(300000);
  Push(d.get(), bytes, 0);
  // Two passes in one call: all 204800 bytes the first stages, then the other 95200.
  EXPECT_EQ(Decode(d.get()), nullptr);
  EXPECT_EQ(Seam::Input(*d).GetLength(), 0);
  EXPECT_EQ(Seam::UsedUpByLastPass(*d), 300000 - kStaging);
  EXPECT_EQ(Seam::Staged(*d), Bytes(bytes.end() - 8, bytes.end()));

  // Frames behind more bytes than one pass stages come out of the first call.
  const FrameKind& kind = mpadec_test::kL3Mpeg1Stereo44;
  Push(d.get(), Concat(Concat(Zeros(1000000), SilentFrames(kind, 3)), Zeros(8)), 0);
  const OutputSample* out = Decode(d.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->dataSize, 3u * static_cast<std::uint32_t>(kind.pcmBytes));
}

struct GuardCase {
  const char* name;
  std::uint32_t described;
  FrameKind kind;
  bool converted;
};

std::ostream& operator<<(std::ostream& os, const GuardCase& c) { return os << c.name; }

class SampleRateGuard : public testing::TestWithParam<GuardCase> {};

TEST_P(SampleRateGuard, FramesTooFarFromTheDescribedRateAreDiscarded) {
  const GuardCase& c = GetParam();
  DecoderPtr d = MakeDecoder(c.described, c.kind.channels);
  const Bytes stream = Concat(SilentFrames(c.kind, 3), Zeros(8));
  Push(d.get(), stream, 0);
  const OutputSample* out = Decode(d.get());
  if (c.converted) {
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->dataSize, 3u * static_cast<std::uint32_t>(c.kind.pcmBytes));
    EXPECT_EQ(out->sampleRate, c.kind.sampleRate);
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Seam::HeldPcm(*d), 0);
  }
  // Either way the frames are used up, and only the last 7 bytes stay.
  EXPECT_EQ(Seam::UsedUpByLastPass(*d), 3 * c.kind.frameBytes + 1);
  EXPECT_EQ(Seam::StagedCount(*d), 7);
}

INSTANTIATE_TEST_SUITE_P(
    Guard, SampleRateGuard,
    testing::Values(
        GuardCase{"Described44100Frames48000", 44100, mpadec_test::kL3Mpeg1Stereo48, true},
        GuardCase{"Described40000Frames48000", 40000, mpadec_test::kL3Mpeg1Stereo48, true},
        GuardCase{"Described56000Frames48000", 56000, mpadec_test::kL3Mpeg1Stereo48, true},
        GuardCase{"Described39999Frames48000", 39999, mpadec_test::kL3Mpeg1Stereo48, false},
        GuardCase{"Described56001Frames48000", 56001, mpadec_test::kL3Mpeg1Stereo48, false},
        GuardCase{"Described44100Frames32000", 44100, mpadec_test::kL3Mpeg1Stereo32, false},
        GuardCase{"Described24000Frames32000", 24000, mpadec_test::kL3Mpeg1Stereo32, true},
        GuardCase{"Described0Frames12000", 0, mpadec_test::kL3Mpeg25Stereo, false},
        GuardCase{"Described4000000000Frames12000", 4000000000u, mpadec_test::kL3Mpeg25Stereo,
                  false}),
    [](const testing::TestParamInfo<GuardCase>& param) { return std::string(param.param.name); });

TEST(SampleRateGuardPass, DropsOnlyTheFramesOutOfRange) {
  const FrameKind& a = mpadec_test::kL3Mpeg1Stereo44;
  const FrameKind& b = mpadec_test::kL3Mpeg2Stereo22;
  DecoderPtr d = MakeDecoder(44100, 2);
  const Bytes staged =
      Concat(Concat(SilentFrames(a, 2), SilentFrames(b, 2)), Concat(SilentFrames(a, 2), Zeros(8)));
  Push(d.get(), staged, 0);
  const OutputSample* out = Decode(d.get());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->dataSize, 4u * 4608u) << "the four 44.1 kHz frames, not the 22.05 kHz ones";
  EXPECT_EQ(out->sampleRate, 44100u);
  EXPECT_EQ(Seam::UsedUpByLastPass(*d), static_cast<std::int32_t>(staged.size()) - 7);
  EXPECT_EQ(Seam::StagedCount(*d), 7);
  EXPECT_EQ(Decode(d.get()), nullptr);
}

TEST(SampleRateGuardPass, AStreamWhollyOutOfRangeIsUsedUpWithoutPcm) {
  const FrameKind& kind = mpadec_test::kL3Mpeg1Stereo32;
  DecoderPtr d = MakeDecoder(44100, 2);
  Push(d.get(), SilentFrames(kind, 500), 0);  // 288000 bytes
  EXPECT_EQ(Decode(d.get()), nullptr);
  EXPECT_EQ(Seam::Input(*d).GetLength(), 0);
  // The last frame waits for the 8 bytes behind it.
  EXPECT_EQ(Seam::StagedCount(*d), kind.frameBytes);
  EXPECT_EQ(Seam::HeldPcm(*d), 0);
}

// A frame longer than the staging buffer. libmad keeps a measured free-format bit rate in the
// stream record and uses it again, without measuring, for a free-format header met while it is
// in sync. Two free-format layer II frames at 48 kHz, 34134 bytes apart, make it measure
// 11378 kbit/s; a free-format layer II header at 8 kHz (MPEG-2.5) right behind them then claims
// 144 * 11378000 / 8000 = 204804 bytes. libmad can never decode that frame: once its header is
// at the start of a full staging buffer it asks for more bytes there, so the whole buffer would
// be kept as the tail on every pass while input piles up behind it.
constexpr std::int32_t kFreeFrameBytes = 34134;
const Bytes kFreeHeader48k = {0xFF, 0xFD, 0x04, 0x00};  // MPEG-1 layer II, free, 48 kHz
const Bytes kFreeHeader8k = {0xFF, 0xE5, 0x08, 0x00};   // MPEG-2.5 layer II, free, 8 kHz

Bytes OversizedFrameStream(std::size_t total) {
  Bytes bytes = NoSyncBytes(total);
  for (std::size_t i = 0; i < total; ++i)
    if (bytes[i] == 0) bytes[i] = 1;  // no zero run that could look like anything
  std::memcpy(&bytes[0], kFreeHeader48k.data(), 4);
  std::memcpy(&bytes[kFreeFrameBytes], kFreeHeader48k.data(), 4);
  std::memcpy(&bytes[2 * kFreeFrameBytes], kFreeHeader8k.data(), 4);
  return bytes;
}

TEST(OversizedFrame, IsGivenUpOneByteAtATime) {
  DecoderPtr d = MakeDecoder(48000, 2);
  const std::size_t total = 300000;
  Push(d.get(), OversizedFrameStream(total), 0);

  // The two 48 kHz frames go first; then the staging buffer is full and starts with the
  // header that can never fit. Its first byte is given up, so that the search goes on behind
  // it, and the rest is used up as fast as it comes: the decoder does not stall on it.
  int calls = 0;
  while (Decode(d.get()) != nullptr) ASSERT_LT(++calls, 10);
  EXPECT_EQ(Seam::StreamError(*d), MAD_ERROR_BUFLEN);
  EXPECT_EQ(Seam::Input(*d).GetLength(), 0);
  EXPECT_EQ(Seam::StagedCount(*d), 8);
  const Bytes stream = OversizedFrameStream(total);
  EXPECT_EQ(Seam::Staged(*d), Bytes(stream.end() - 8, stream.end()));
}

}  // namespace
