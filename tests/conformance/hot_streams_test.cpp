// SPDX-License-Identifier: GPL-2.0-or-later
// Loud encodes (tests/fixtures/hot): layer III frames whose frequency lines lie far beyond
// libmad's fixed-point range, with a decoded signal that clips at full scale. The plug-in's PCM
// must meet the ISO/IEC 11172-4 full-accuracy criterion against a float decoder's PCM rounded to
// 16 bits (mpg123 -e f32, see make-hot-fixtures.sh): no sample more than 2 LSB off, an RMS
// difference below 1/sqrt(12) LSB (2^-15 / sqrt(12) of full scale), and no sample of the wrong
// sign, where a libmad that clamps or wraps those lines clicks at full scale. The layer II
// streams check that their loud encodes stay exact too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugin_driver.h"
#include "reference_decode.h"
#include "streams.h"
#include "test_data.h"

namespace mpadec_test {
namespace {

constexpr std::size_t kChunk = 4096;

class HotStream : public ::testing::TestWithParam<const char*> {};

TEST_P(HotStream, FullAccuracyAgainstFloatDecoder) {
  const std::string name = std::string("hot/") + GetParam();
  Bytes stream;
  StreamFormat format;
  ASSERT_NO_FATAL_FAILURE(LoadStream(FixturePath(name), &stream, &format));
  Bytes referenceBytes;
  ASSERT_TRUE(ReadFile(FixturePath(name.substr(0, name.rfind('.')) + ".pcm"), &referenceBytes));
  const std::vector<std::int16_t> reference = PcmFromBytes(referenceBytes);
  const PluginPcm plugin =
      DecodeWithPlugin(stream.data(), stream.size(), format.sampleRate, format.channels, kChunk);
  ASSERT_EQ(plugin.samples.size(), reference.size());

  int worst = 0;
  std::size_t worstAt = 0, wrongSign = 0;
  double squares = 0;
  for (std::size_t i = 0; i < reference.size(); ++i) {
    const int got = plugin.samples[i], want = reference[i];
    const int d = std::abs(got - want);
    if (d > worst) {
      worst = d;
      worstAt = i;
    }
    squares += static_cast<double>(d) * d;
    // Beyond the 2 LSB around zero that the criterion allows, the sign must be the reference's.
    if (std::abs(want) > 2 && (got < 0) != (want < 0)) ++wrongSign;
  }
  const double rms = std::sqrt(squares / static_cast<double>(reference.size()));
  RecordProperty("max_lsb", worst);
  RecordProperty("rms_lsb", std::to_string(rms));
  EXPECT_LE(worst, 2) << "at sample " << worstAt << ": " << plugin.samples[worstAt] << " for "
                      << reference[worstAt];
  EXPECT_LT(rms, 1 / std::sqrt(12.0));
  EXPECT_EQ(wrongSign, 0u);
}

INSTANTIATE_TEST_SUITE_P(Hot, HotStream, ::testing::ValuesIn(kHotStreams), StreamTestName);

}  // namespace
}  // namespace mpadec_test
