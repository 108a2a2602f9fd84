// SPDX-License-Identifier: GPL-2.0-or-later
// A host that stamps every chunk of a constant-bit-rate stream with its true media time
// (chunk start byte * 8 / bit rate, in 100-ns units) gets output time stamps that follow the
// media time of the PCM handed out (the samples handed out before it / rate).
//
// An output's time stamp comes from the chunk that holds the first compressed byte its
// decoding pass used, and that byte usually lies inside the chunk, after its start. The
// continuity rule replaces a stamp within 32 ms of the expected start (previous start plus
// duration) by that start, and so one 88.2 ms or more away. So when each chunk spans at most
// 32 ms of audio, or so much that the stale stamp lags by 88.2 ms or more, the output follows
// the media time to within a frame. In between, a chunk's own start can stand, and the output
// then starts up to a chunk's duration early; it is never late by more than a frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "plugin_driver.h"
#include "reference_decode.h"
#include "streams.h"
#include "test_data.h"

namespace mpadec_test {
namespace {

enum class Bound {
  kFrame,  // within a frame of the media time, either way
  kChunk,  // at most a chunk's duration early, at most a frame late
};

struct TrackingCase {
  const char* path;  // relative to the fixture or compliance directory
  bool fixture;
  std::size_t chunk;
  Bound bound;
};

// At 128 kbit/s 417 bytes are 26 ms, 1000 bytes 62 ms and 4096 bytes 256 ms; at 384 kbit/s
// 4096 bytes are 85 ms.
const TrackingCase kCases[] = {
    {"l3-44k-cbr128.mp3", true, 7, Bound::kFrame},
    {"l3-44k-cbr128.mp3", true, 417, Bound::kFrame},
    {"l3-44k-cbr128.mp3", true, 4096, Bound::kFrame},
    {"l3-44k-cbr128.mp3", true, 65536, Bound::kFrame},
    {"l3-sin1k0db.bit", false, 7, Bound::kFrame},
    {"l3-sin1k0db.bit", false, 417, Bound::kFrame},
    {"l3-sin1k0db.bit", false, 4096, Bound::kFrame},
    {"l3-sin1k0db.bit", false, 65536, Bound::kFrame},
    {"l2-44k-stereo-twolame.mp2", true, 417, Bound::kFrame},
    {"l2-44k-stereo-twolame.mp2", true, 4096, Bound::kFrame},
    {"l1-fl8.bit", false, 417, Bound::kFrame},
    {"l1-fl8.bit", false, 65536, Bound::kFrame},
    {"l3-44k-cbr128.mp3", true, 1000, Bound::kChunk},
    {"l3-sin1k0db.bit", false, 1200, Bound::kChunk},
    {"l2-44k-stereo-twolame.mp2", true, 2000, Bound::kChunk},
    {"l1-fl8.bit", false, 4096, Bound::kChunk},
    {"l1-fl8.bit", false, 8192, Bound::kChunk},
};

void PrintTo(const TrackingCase& c, std::ostream* os) {
  *os << c.path << " in chunks of " << c.chunk;
}

std::string TrackingCaseName(const ::testing::TestParamInfo<TrackingCase>& p) {
  return TestName(p.param.path) + "_" + std::to_string(p.param.chunk);
}

// Samples per channel in one frame of the stream.
double FrameSamples(const StreamFormat& f) {
  if (f.layer == 1) return 384;
  if (f.layer == 2 || f.sampleRate >= 32000) return 1152;
  return 576;
}

class TimeStampTracking : public ::testing::TestWithParam<TrackingCase> {};

TEST_P(TimeStampTracking, OutputFollowsMediaTime) {
  const TrackingCase& c = GetParam();
  Bytes stream;
  StreamFormat format;
  ASSERT_NO_FATAL_FAILURE(
      LoadStream(c.fixture ? FixturePath(c.path) : ConformancePath(c.path), &stream, &format));
  ASSERT_GT(format.bitRate, 0u);
  const std::uint64_t bitRate = format.bitRate;
  const PluginPcm plugin = DecodeWithPlugin(
      stream.data(), stream.size(), format.sampleRate, format.channels, c.chunk,
      [bitRate](std::size_t offset) {
        return static_cast<std::int64_t>(offset * std::uint64_t{80000000} / bitRate);
      });
  ASSERT_GT(plugin.outputs.size(), 1u);

  const double unitsPerSample = 1e7 / format.sampleRate;
  const double frame = FrameSamples(format) * unitsPerSample;
  const double chunk = static_cast<double>(c.chunk) * 8e7 / static_cast<double>(bitRate);
  const double earliest = c.bound == Bound::kFrame ? -frame : -chunk;
  std::size_t samplesBefore = 0;  // per channel
  for (std::size_t i = 0; i < plugin.outputs.size(); ++i) {
    const OutputRecord& out = plugin.outputs[i];
    const double mediaTime = static_cast<double>(samplesBefore) * unitsPerSample;
    const double error = static_cast<double>(out.timeStamp) - mediaTime;
    EXPECT_GE(error, earliest) << "output " << i << " at media time " << mediaTime;
    EXPECT_LE(error, frame) << "output " << i << " at media time " << mediaTime;
    samplesBefore += out.dataSize / 2 / out.channels;
  }
}

INSTANTIATE_TEST_SUITE_P(ConstantBitRate, TimeStampTracking, ::testing::ValuesIn(kCases),
                         TrackingCaseName);

}  // namespace
}  // namespace mpadec_test
