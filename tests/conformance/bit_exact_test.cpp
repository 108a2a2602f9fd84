// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's PCM is libmad's PCM, bit for bit.
//
// Each stream is pushed in 4096-byte chunks and followed by 8 zero bytes so that its last
// frame comes out. The concatenated output must equal a bare libmad decode of the same bytes
// in one buffer, with the same rounding; for the fixtures it must also equal madplay's decode,
// an oracle independent of this repository.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pcm_compare.h"
#include "plugin_driver.h"
#include "reference_decode.h"
#include "streams.h"
#include "test_data.h"

namespace mpadec_test {
namespace {

constexpr std::size_t kChunk = 4096;
// Samples per channel of the layer III MPEG-1 frame a Xing/LAME information frame occupies.
constexpr std::size_t kXingFrameSamples = 1152;

class FixtureBitExact : public ::testing::TestWithParam<Fixture> {};

TEST_P(FixtureBitExact, EqualsLibmadAndMadplay) {
  const Fixture& fixture = GetParam();
  Bytes stream;
  StreamFormat format;
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath(fixture.name), &stream, &format));
  const std::string name = fixture.name;
  Bytes madplayBytes;
  ASSERT_TRUE(ReadFile(FixturePath(name.substr(0, name.rfind('.')) + ".pcm"), &madplayBytes));

  const PluginPcm plugin =
      DecodeWithPlugin(stream.data(), stream.size(), format.sampleRate, format.channels, kChunk);
  const ReferencePcm libmad = DecodeWithLibmad(stream.data(), stream.size());
  ASSERT_FALSE(libmad.samples.empty());
  EXPECT_TRUE(plugin.samples == libmad.samples)
      << "plug-in vs libmad: " << DescribeDifference(plugin.samples, libmad.samples);

  std::vector<std::int16_t> madplay;
  if (fixture.xingFrame) madplay.assign(kXingFrameSamples * format.channels, 0);
  const std::vector<std::int16_t> decoded = PcmFromBytes(madplayBytes);
  madplay.insert(madplay.end(), decoded.begin(), decoded.end());
  EXPECT_TRUE(plugin.samples == madplay)
      << "plug-in vs madplay: " << DescribeDifference(plugin.samples, madplay);

  for (const OutputRecord& out : plugin.outputs) {
    EXPECT_EQ(out.sampleRate, format.sampleRate);
    EXPECT_EQ(out.channels, format.channels);
    EXPECT_EQ(out.bitsPerSample, 16u);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FixtureBitExact, ::testing::ValuesIn(kFixtures),
                         FixtureTestName);

class ComplianceBitExact : public ::testing::TestWithParam<const char*> {};

TEST_P(ComplianceBitExact, EqualsLibmad) {
  Bytes stream;
  StreamFormat format;
  ASSERT_NO_FATAL_FAILURE(
      LoadStream(ConformancePath(std::string(GetParam()) + ".bit"), &stream, &format));
  const PluginPcm plugin =
      DecodeWithPlugin(stream.data(), stream.size(), format.sampleRate, format.channels, kChunk);
  const ReferencePcm libmad = DecodeWithLibmad(stream.data(), stream.size());
  ASSERT_FALSE(libmad.samples.empty());
  EXPECT_TRUE(plugin.samples == libmad.samples)
      << DescribeDifference(plugin.samples, libmad.samples);
}

INSTANTIATE_TEST_SUITE_P(Compliance, ComplianceBitExact, ::testing::ValuesIn(kComplianceStreams),
                         StreamTestName);

}  // namespace
}  // namespace mpadec_test
