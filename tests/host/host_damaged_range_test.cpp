// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec-host's -j, --start and --end on damaged streams: the whole decode's bytes, cut at the
// same samples. (A process of its own: see CMakeLists.txt.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "test_data.h"

namespace host_test {
namespace {

using mpadec_test::Bytes;
using mpadec_test::FixturePath;
using mpadec_test::ReadFile;

class HostDamagedRangeTest : public RawDecodeTest {};

// On damaged streams -j and a range still give the whole decode's bytes, cut at the same
// samples: flipped bits (frames that fail, or that read their Huffman data beyond their main
// data), bytes cut out, junk put in, a run of 0xFF bytes and a cut end, on layers I, II and
// III. Each stream is a fixture four times over, so that it has segments to cut.
TEST_F(HostDamagedRangeTest, DamagedStreamsGiveTheWholeDecodesBytes) {
  struct Source {
    std::string path;
    bool optional;
  };
  const std::vector<Source> sources = {{mpadec_test::ConformancePath("l1-fl1.bit"), true},
                                       {FixturePath("l2-44k-stereo-twolame.mp2"), false},
                                       {FixturePath("l3-44k-cbr128.mp3"), false},
                                       {FixturePath("l3-22k-joint.mp3"), false}};
  enum class Damage { kFlips, kCut, kJunk, kFFRun, kShortEnd };
  int cases = 0;
  for (const Source& source : sources) {
    Bytes once;
    if (!ReadFile(source.path, &once)) {
      ASSERT_TRUE(source.optional) << source.path;
      continue;
    }
    Bytes clean;
    for (int i = 0; i < 4; ++i) clean.insert(clean.end(), once.begin(), once.end());
    const std::size_t n = clean.size();
    for (const Damage damage :
         {Damage::kFlips, Damage::kCut, Damage::kJunk, Damage::kFFRun, Damage::kShortEnd}) {
      Bytes bytes = clean;
      std::uint32_t seed = 12345;
      const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
      switch (damage) {
        case Damage::kFlips:
          for (std::size_t i = 200; i < n; i += 1500 + next() % 1000)
            bytes[i] = static_cast<std::uint8_t>(bytes[i] ^ (1u << (next() % 8)));
          break;
        case Damage::kCut:
          bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(n / 3),
                      bytes.begin() + static_cast<std::ptrdiff_t>(n / 3 + 1234));
          break;
        case Damage::kJunk:
          for (int k = 0; k < 700; ++k) {
            bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(n / 2),
                         static_cast<std::uint8_t>(next() >> 24));
          }
          break;
        case Damage::kFFRun:
          std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(2 * n / 3),
                    bytes.begin() + static_cast<std::ptrdiff_t>(2 * n / 3 + 500), 0xFF);
          break;
        case Damage::kShortEnd:
          bytes.resize(n - 301);
          break;
      }
      const std::string in = WriteFile("damaged.bin", bytes);
      SCOPED_TRACE(source.path + " damage " + std::to_string(static_cast<int>(damage)));
      const RunResult probe = RunWithPlugin({"probe", "--json", in});
      ASSERT_EQ(probe.status, 0) << probe.err;
      const auto field = [&](const std::string& name) {
        return std::stoul(probe.out.substr(probe.out.find("\"" + name + "\": ") + name.size() + 4));
      };
      const auto rate = static_cast<std::uint32_t>(field("sampleRate"));
      const std::size_t sampleBytes = field("channels") * 2;
      const Bytes whole = DecodeRaw(in);
      const auto samples = static_cast<std::int64_t>(whole.size() / sampleBytes);
      ASSERT_GT(samples, 4 * 1152);
      const auto slice = [&](std::int64_t from, std::int64_t to) {
        return Bytes(whole.begin() + static_cast<std::ptrdiff_t>(from * sampleBytes),
                     whole.begin() + static_cast<std::ptrdiff_t>(to * sampleBytes));
      };
      for (const char* jobs : {"2", "3", "8"}) {
        EXPECT_TRUE(DecodeRaw(in, {"-j", jobs}) == whole) << "-j " << jobs;
        ++cases;
      }
      for (const std::int64_t s : {samples / 5, samples / 2, samples - 1000}) {
        const std::string t = SecondsOfSample(s, rate);
        const std::int64_t to = std::min(samples, s + 3000);
        for (const char* jobs : {"1", "3"}) {
          SCOPED_TRACE(std::string("at ") + t + " s, -j " + jobs);
          EXPECT_TRUE(DecodeRaw(in, {"--start", t, "-j", jobs}) == slice(s, samples));
          EXPECT_TRUE(DecodeRaw(in, {"--start", t, "--end", SecondsOfSample(to, rate), "-j",
                                     jobs}) == slice(s, to));
          cases += 2;
        }
      }
    }
  }
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace host_test
