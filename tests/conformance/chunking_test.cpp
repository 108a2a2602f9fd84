// SPDX-License-Identifier: GPL-2.0-or-later
// However the host cuts the input, the PCM and its time stamps are the same.
//
// Each stream is pushed in chunks of one size, the first chunk stamped kStart and the others
// without a time stamp, draining Decode after every push. Then, for every chunk size:
//   - the PCM is libmad's decode of the whole stream in one buffer;
//   - the first output starts at kStart and each later one where the previous one ended
//     (start + duration), so each output's time stamp is the media time of its first sample,
//     less the truncation of the durations before it (under one unit each).
// The 300000-byte push is larger than the decoder's staging buffer, so one push spans
// several decoding passes.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_compare.h"
#include "plugin_driver.h"
#include "reference_decode.h"
#include "streams.h"
#include "test_data.h"

namespace mpadec_test {
namespace {

constexpr std::int64_t kStart = 1000000;  // 0.1 s
constexpr double kUnitsPerSecond = 1e7;

struct ChunkCase {
  const char* path;  // relative to the fixture or compliance directory
  bool fixture;
  std::size_t chunk;
};

// Chunk size 1 only on small streams: it runs a decoding pass per byte.
const ChunkCase kCases[] = {
    {"l3-44k-vbr-xing.mp3", true, 1},
    {"l3-44k-vbr-xing.mp3", true, 7},
    {"l3-44k-vbr-xing.mp3", true, 417},
    {"l3-44k-vbr-xing.mp3", true, 4096},
    {"l3-44k-vbr-xing.mp3", true, 65536},
    {"l3-44k-vbr-xing.mp3", true, 300000},
    {"l2-16k-mono-twolame.mp2", true, 1},
    {"l2-16k-mono-twolame.mp2", true, 7},
    {"l2-16k-mono-twolame.mp2", true, 417},
    {"l2-16k-mono-twolame.mp2", true, 4096},
    {"l3-8k-mono.mp3", true, 1},
    {"l3-8k-mono.mp3", true, 417},
    {"l1-fl7.bit", false, 7},
    {"l1-fl7.bit", false, 417},
    {"l1-fl7.bit", false, 4096},
    {"l3-he_free.bit", false, 417},
    {"l3-he_free.bit", false, 4096},
    {"l3-44k-free.mp3", true, 4096},
    {"l2-44k-free-twolame.mp2", true, 4096},
    {"l3-test45.bit", false, 7},
    {"l3-test45.bit", false, 417},
    {"l3-test45.bit", false, 4096},
    {"l3-test45.bit", false, 65536},
    {"l3-test45.bit", false, 300000},
};

// Free-format streams pushed in chunks shorter than a frame. libmad learns a free-format bit
// rate by finding the next frame header behind the first one; when that header is not yet
// staged it reports a lost sync and skips the header byte. Unless the decoding pass keeps such
// a frame for a pass with more bytes behind it, every pass throws its frame away and the
// stream yields no PCM at all.
const ChunkCase kFreeFormatShortChunks[] = {
    {"l3-he_free.bit", false, 7},            // 392-byte frames
    {"l3-44k-free.mp3", true, 417},          // 653-byte frames
    {"l2-44k-free-twolame.mp2", true, 417},  // 653-byte frames
};

void PrintTo(const ChunkCase& c, std::ostream* os) { *os << c.path << " in chunks of " << c.chunk; }

// Streams and their libmad decodes, read once per program.
struct Loaded {
  Bytes stream;
  StreamFormat format;
  ReferencePcm libmad;
};

const Loaded& Load(const ChunkCase& c) {
  static std::map<std::string, Loaded> cache;
  const std::string path = c.fixture ? FixturePath(c.path) : ConformancePath(c.path);
  auto it = cache.find(path);
  if (it == cache.end()) {
    Loaded loaded;
    ReadFile(path, &loaded.stream);
    loaded.format = ProbeFirstFrame(loaded.stream.data(), loaded.stream.size());
    loaded.libmad = DecodeWithLibmad(loaded.stream.data(), loaded.stream.size());
    it = cache.emplace(path, std::move(loaded)).first;
  }
  return it->second;
}

class Chunking : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(Chunking, SamePcmAndTimeline) {
  const ChunkCase& c = GetParam();
  const Loaded& s = Load(c);
  ASSERT_TRUE(s.format.found) << c.path;
  ASSERT_FALSE(s.libmad.samples.empty()) << c.path;

  const PluginPcm plugin =
      DecodeWithPlugin(s.stream.data(), s.stream.size(), s.format.sampleRate, s.format.channels,
                       c.chunk, [](std::size_t offset) { return offset == 0 ? kStart : kNoTime; });
  EXPECT_TRUE(plugin.samples == s.libmad.samples)
      << DescribeDifference(plugin.samples, s.libmad.samples);

  ASSERT_FALSE(plugin.outputs.empty());
  EXPECT_EQ(plugin.outputs[0].timeStamp, kStart);
  const double samplesPerSecond = static_cast<double>(s.format.sampleRate) * s.format.channels;
  std::size_t samplesBefore = 0;
  for (std::size_t i = 0; i < plugin.outputs.size(); ++i) {
    const OutputRecord& out = plugin.outputs[i];
    EXPECT_EQ(out.timeStampCopy, out.timeStamp);
    ASSERT_GT(out.dataSize, 0u);
    ASSERT_LE(out.dataSize, 204800u);
    if (i > 0) {
      const OutputRecord& previous = plugin.outputs[i - 1];
      ASSERT_EQ(out.timeStamp, previous.timeStamp + previous.duration) << "output " << i;
    }
    const double mediaTime =
        kStart + static_cast<double>(samplesBefore) / samplesPerSecond * kUnitsPerSecond;
    ASSERT_NEAR(static_cast<double>(out.timeStamp), mediaTime, static_cast<double>(i) + 1)
        << "output " << i;
    samplesBefore += out.dataSize / 2;
  }
}

std::string ChunkCaseName(const ::testing::TestParamInfo<ChunkCase>& p) {
  return TestName(p.param.path) + "_" + std::to_string(p.param.chunk);
}

INSTANTIATE_TEST_SUITE_P(Streams, Chunking, ::testing::ValuesIn(kCases), ChunkCaseName);
INSTANTIATE_TEST_SUITE_P(FreeFormatShortChunks, Chunking,
                         ::testing::ValuesIn(kFreeFormatShortChunks), ChunkCaseName);

}  // namespace
}  // namespace mpadec_test
