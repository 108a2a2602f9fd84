// SPDX-License-Identifier: GPL-2.0-or-later
// The compliance streams against their reference PCM, and survival on damaged streams.
//
// The references come from other decoders: a libmad decode is within 1 LSB of them, with a
// PSNR of 112 dB or more, over the length the two have in common (a reference may be
// zero-padded or hold a frame more or less). Three streams are exceptions, libmad's own and
// the reference's: see the cases below.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pcm_compare.h"
#include "plugin_driver.h"
#include "reference_decode.h"
#include "streams.h"
#include "test_data.h"

namespace mpadec_test {
namespace {

constexpr std::size_t kChunk = 4096;
// libmad's own lowest figure is 111.98 dB, on l3-sin1k0db (112 dB rounded).
constexpr double kMinPsnr = 111.95;

struct Decoded {
  Bytes stream;
  StreamFormat format;
  PluginPcm plugin;
  std::vector<std::int16_t> reference;
};

// Decodes NAME.bit and, when withReference, reads its reference NAME.pcm.
void DecodeVector(const std::string& name, Decoded* d, bool withReference = true) {
  ASSERT_NO_FATAL_FAILURE(LoadStream(ConformancePath(name + ".bit"), &d->stream, &d->format));
  if (withReference) {
    Bytes referenceBytes;
    ASSERT_TRUE(ReadFile(ConformanceReferencePath(name), &referenceBytes)) << name;
    d->reference = PcmFromBytes(referenceBytes);
  }
  d->plugin = DecodeWithPlugin(d->stream.data(), d->stream.size(), d->format.sampleRate,
                               d->format.channels, kChunk);
  ASSERT_FALSE(d->plugin.samples.empty()) << name;
}

class ComplianceVector : public ::testing::TestWithParam<const char*> {};

TEST_P(ComplianceVector, WithinOneLsbOfReference) {
  Decoded d;
  ASSERT_NO_FATAL_FAILURE(DecodeVector(GetParam(), &d));
  const PcmComparison c = ComparePcm(d.plugin.samples, d.reference);
  RecordProperty("psnr_db", std::to_string(c.psnr));
  RecordProperty("max_lsb", c.maxAbsDifference);
  // The reference may be longer (zero-padded, or a frame more), but must not stop more than a
  // frame before the decoded PCM does.
  EXPECT_GE(c.commonLength + 1152 * d.format.channels, d.plugin.samples.size());
  EXPECT_LE(c.maxAbsDifference, 1) << DescribeDifference(d.plugin.samples, d.reference);
  EXPECT_GE(c.psnr, kMinPsnr);
}

// Every l1-, l2- and l3- stream but the three below.
const char* const kWithinOneLsb[] = {
    "l1-fl1",      "l1-fl2",      "l1-fl3",     "l1-fl4",     "l1-fl5",      "l1-fl6",
    "l1-fl7",      "l1-fl8",      "l2-fl10",    "l2-fl11",    "l2-fl12",     "l2-fl13",
    "l2-fl14",     "l2-fl15",     "l2-fl16",    "l2-test32",  "l3-compl",    "l3-he_32khz",
    "l3-he_44khz", "l3-he_48khz", "l3-he_free", "l3-he_mode", "l3-hecommon", "l3-si",
    "l3-si_block", "l3-sin1k0db",
};

INSTANTIATE_TEST_SUITE_P(Vectors, ComplianceVector, ::testing::ValuesIn(kWithinOneLsb),
                         StreamTestName);

// l3-si_huff: frames 4 to 7 hold values beyond libmad's fixed-point range.
#if defined(MPADEC_BUNDLED_LIBMAD)
// The bundled libmad saturates them: full accuracy against the reference (RMS of the difference
// below 2^-15 / sqrt(12) of full scale, no sample more than 2^-14 off), and no sample of the
// opposite sign where the reference is loud.
TEST(ComplianceException, SiHuffSaturatesToFullAccuracy) {
  Decoded d;
  ASSERT_NO_FATAL_FAILURE(DecodeVector("l3-si_huff", &d));
  const PcmComparison c = ComparePcm(d.plugin.samples, d.reference);
  EXPECT_EQ(c.commonLength, 74u * 1152 * d.format.channels);
  double squares = 0;
  std::size_t wrongSign = 0;
  for (std::size_t i = 0; i < c.commonLength; ++i) {
    const int a = d.plugin.samples[i], r = d.reference[i];
    squares += static_cast<double>(a - r) * (a - r);
    if ((a > 0 && r < 0) || (a < 0 && r > 0)) wrongSign += std::abs(a - r) > 2;
  }
  // Full scale is 1.0, one LSB of the 16-bit output 2^-15 of it.
  EXPECT_LT(std::sqrt(squares / static_cast<double>(c.commonLength)), 1.0 / std::sqrt(12.0));
  EXPECT_LE(c.maxAbsDifference, 2) << DescribeDifference(d.plugin.samples, d.reference);
  EXPECT_EQ(wrongSign, 0u);
}
#else
// Debian's libmad wraps them to the opposite full scale; every other frame is within 1 LSB.
TEST(ComplianceException, SiHuffWrapsOnlyInFramesFourToSeven) {
  Decoded d;
  ASSERT_NO_FATAL_FAILURE(DecodeVector("l3-si_huff", &d));
  const std::size_t frame = 1152 * d.format.channels;
  const std::size_t frames = std::min(d.plugin.samples.size(), d.reference.size()) / frame;
  EXPECT_EQ(frames, 74u);
  std::vector<std::size_t> beyondOneLsb;
  for (std::size_t f = 0; f < frames; ++f) {
    const PcmComparison c =
        ComparePcmRange(d.plugin.samples, d.reference, f * frame, (f + 1) * frame);
    if (c.maxAbsDifference > 1) beyondOneLsb.push_back(f);
  }
  EXPECT_EQ(beyondOneLsb, (std::vector<std::size_t>{4, 5, 6, 7}));
}
#endif

// l3-test45 and l3-test46: independent decoders disagree with each other and with the
// reference by 27 to 37 dB, so they only have to decode: every frame (MPEG-2 stereo, 576
// samples per channel) comes out. Their reference PCM is not kept.
TEST(ComplianceException, Test45And46DecodeEveryFrame) {
  const struct {
    const char* name;
    std::size_t frames;
  } cases[] = {{"l3-test45", 822}, {"l3-test46", 250}};
  for (const auto& c : cases) {
    Decoded d;
    ASSERT_NO_FATAL_FAILURE(DecodeVector(c.name, &d, /*withReference=*/false));
    EXPECT_EQ(d.plugin.samples.size(), c.frames * 576 * 2) << c.name;
  }
}

// Damaged and illegal streams: no crash and no hang (the test has a time limit), in any
// chunking, and libmad's own reaction to the damage: the same PCM as a bare libmad decode.
class RobustnessStream : public ::testing::TestWithParam<const char*> {};

TEST_P(RobustnessStream, SurvivesAndMatchesLibmad) {
  Bytes stream;
  ASSERT_TRUE(ReadFile(ConformancePath(GetParam()), &stream));
  StreamFormat format = ProbeFirstFrame(stream.data(), stream.size());
  if (!format.found) {
    format.sampleRate = 44100;
    format.channels = 2;
  }
  const ReferencePcm libmad = DecodeWithLibmad(stream.data(), stream.size());
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, kChunk}) {
    const PluginPcm plugin =
        DecodeWithPlugin(stream.data(), stream.size(), format.sampleRate, format.channels, chunk);
    EXPECT_TRUE(plugin.samples == libmad.samples)
        << "chunk " << chunk << ": " << DescribeDifference(plugin.samples, libmad.samples);
  }
}

INSTANTIATE_TEST_SUITE_P(Illegal, RobustnessStream, ::testing::ValuesIn(kRobustnessStreams),
                         StreamTestName);

}  // namespace
}  // namespace mpadec_test
