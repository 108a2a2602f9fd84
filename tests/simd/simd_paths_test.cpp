// SPDX-License-Identifier: GPL-2.0-or-later
// Every code path of the bundled libmad against its scalar path, sample for sample: the
// compliance streams, the damaged streams, the fixtures, damaged copies of them and of the layer
// I and II compliance streams, layer II frames of random bodies, layer III frames of random side
// information and main data (for the Huffman decoders) and of each block shape, and synthesis of
// arbitrary subband samples; and the overflow guards of libmad's transforms against their 64-bit
// paths. Paths the processor cannot run are reported and skipped; a path switch at every frame must
// be exact too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "../conformance/streams.h"
#include "guard_check.h"
#include "path_decode.h"
#include "test_data.h"

namespace {

using mpadec_test::AvailablePaths;
using mpadec_test::Bytes;
using mpadec_test::DecodeOnPath;
using mpadec_test::kRotate;
using mpadec_test::PathOutput;

// The vector paths to compare, and kRotate.
std::vector<int> PathsUnderTest() {
  std::vector<int> paths;
  for (unsigned p : AvailablePaths()) {
    if (p != MAD_SIMD_SCALAR) paths.push_back(static_cast<int>(p));
  }
  paths.push_back(kRotate);
  return paths;
}

std::string PathName(int path) {
  return path == kRotate ? "rotating" : mad_simd_name(static_cast<unsigned>(path));
}

// Index of the first difference, or -1.
template <typename T>
long FirstDifference(const std::vector<T>& a, const std::vector<T>& b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return static_cast<long>(i);
  }
  return a.size() == b.size() ? -1 : static_cast<long>(n);
}

void ExpectAllPathsMatch(const Bytes& bytes, const std::string& what) {
  const PathOutput scalar = DecodeOnPath(bytes.data(), bytes.size(), MAD_SIMD_SCALAR);
  for (int path : PathsUnderTest()) {
    const PathOutput out = DecodeOnPath(bytes.data(), bytes.size(), path);
    EXPECT_EQ(out.errors, scalar.errors) << what << " on " << PathName(path);
    EXPECT_EQ(FirstDifference(out.samples, scalar.samples), -1)
        << what << " on " << PathName(path) << ": " << out.samples.size() << " samples, scalar "
        << scalar.samples.size();
  }
}

// Damaged copies of a stream: bit flips, random byte runs, a cut in the middle of a frame joined
// to a later part, and a truncation.
void ExpectDamagedCopiesMatch(const Bytes& bytes, const std::string& name) {
  std::mt19937 random(0x5eed);
  auto position = [&](std::size_t n) {
    return static_cast<std::size_t>(random() % static_cast<std::uint32_t>(n));
  };
  Bytes flipped = bytes;
  for (std::size_t i = 0; i < flipped.size() / 200 + 1; ++i) {
    flipped[position(flipped.size())] ^= static_cast<std::uint8_t>(1u << (random() % 8));
  }
  ExpectAllPathsMatch(flipped, name + " with bit flips");

  Bytes noisy = bytes;
  for (int run = 0; run < 8; ++run) {
    const std::size_t at = position(noisy.size());
    for (std::size_t i = at; i < noisy.size() && i < at + 64; ++i) {
      noisy[i] = static_cast<std::uint8_t>(random());
    }
  }
  ExpectAllPathsMatch(noisy, name + " with random runs");

  const std::size_t cut = position(bytes.size() / 2 + 1), rejoin = bytes.size() / 2 + cut / 3;
  Bytes spliced(bytes.begin(), bytes.begin() + static_cast<long>(cut));
  spliced.insert(spliced.end(), bytes.begin() + static_cast<long>(rejoin), bytes.end());
  ExpectAllPathsMatch(spliced, name + " spliced");

  Bytes truncated(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() * 2 / 3));
  ExpectAllPathsMatch(truncated, name + " truncated");
}

TEST(SimdPaths, ReportsTheAvailablePaths) {
  // The build has the vector code (this test is built only then); SSE2 is there on every
  // processor that runs it, and mad_synth_init starts on the best path.
  ASSERT_TRUE(mad_simd_available(MAD_SIMD_SCALAR));
  EXPECT_TRUE(mad_simd_available(MAD_SIMD_SSE2));
  EXPECT_FALSE(mad_simd_available(MAD_SIMD_PATHS));
  std::string names;
  for (unsigned p : AvailablePaths()) names += std::string(" ") + mad_simd_name(p);
  std::printf("available paths:%s\n", names.c_str());
  mad_synth synth;
  mad_synth_init(&synth);
  EXPECT_EQ(synth.simd, AvailablePaths().back());
  EXPECT_EQ(mad_synth_use_path(&synth, MAD_SIMD_PATHS), 0);
  EXPECT_EQ(synth.simd, AvailablePaths().back());

  // Each path is offered exactly when the compiler's own processor check (which asks the system
  // for the register state too) says it runs, so none is left untested on a machine that has it.
  __builtin_cpu_init();
  EXPECT_EQ(mad_simd_available(MAD_SIMD_SSE41), __builtin_cpu_supports("sse4.1") != 0);
  EXPECT_EQ(mad_simd_available(MAD_SIMD_AVX2), __builtin_cpu_supports("avx2") != 0);
#if defined(__x86_64__)
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
#else
  const bool avx512 = false;  // 32-bit x86 has no avx512 kernels
#endif
  EXPECT_EQ(mad_simd_available(MAD_SIMD_AVX512), avx512);
  EXPECT_STREQ(mad_simd_name(MAD_SIMD_AVX512), "avx512");
}

class ComplianceStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(ComplianceStreams, MatchScalar) {
  Bytes bytes;
  const std::string path = mpadec_test::ConformancePath(std::string(GetParam()) + ".bit");
  ASSERT_TRUE(mpadec_test::ReadFile(path, &bytes)) << path;
  ExpectAllPathsMatch(bytes, GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, ComplianceStreams,
                         ::testing::ValuesIn(mpadec_test::kComplianceStreams),
                         mpadec_test::StreamTestName);

// Damaged copies of the layer I and II compliance streams (the fixtures have no layer I stream),
// for the layer I and II sample loops of the vector paths.
std::vector<const char*> LayerIAndIIComplianceStreams() {
  std::vector<const char*> names;
  for (const char* name : mpadec_test::kComplianceStreams) {
    if (name[0] == 'l' && (name[1] == '1' || name[1] == '2')) names.push_back(name);
  }
  return names;
}

class LayerIAndIIStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(LayerIAndIIStreams, DamagedCopiesMatchScalar) {
  Bytes bytes;
  const std::string path = mpadec_test::ConformancePath(std::string(GetParam()) + ".bit");
  ASSERT_TRUE(mpadec_test::ReadFile(path, &bytes)) << path;
  ExpectDamagedCopiesMatch(bytes, GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, LayerIAndIIStreams,
                         ::testing::ValuesIn(LayerIAndIIComplianceStreams()),
                         mpadec_test::StreamTestName);

class DamagedStreams : public ::testing::TestWithParam<const char*> {};

TEST_P(DamagedStreams, MatchScalar) {
  Bytes bytes;
  const std::string path = mpadec_test::ConformancePath(GetParam());
  ASSERT_TRUE(mpadec_test::ReadFile(path, &bytes)) << path;
  ExpectAllPathsMatch(bytes, GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, DamagedStreams, ::testing::ValuesIn(mpadec_test::kRobustnessStreams),
                         mpadec_test::StreamTestName);

class Fixtures : public ::testing::TestWithParam<mpadec_test::Fixture> {};

// The fixture as it is, then damaged copies.
TEST_P(Fixtures, AndDamagedCopiesMatchScalar) {
  Bytes bytes;
  const std::string path = mpadec_test::FixturePath(GetParam().name);
  ASSERT_TRUE(mpadec_test::ReadFile(path, &bytes)) << path;
  ExpectAllPathsMatch(bytes, GetParam().name);
  ExpectDamagedCopiesMatch(bytes, GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(All, Fixtures, ::testing::ValuesIn(mpadec_test::kFixtures),
                         mpadec_test::FixtureTestName);

// libmad's wide form (every granule through it) against libmad's own statements, on the scalar
// path: within libmad's range the two give the same bits, so on every stream that never leaves
// it (the compliance streams but l3-si_huff, on which libmad's transforms saturate, and the
// fixtures) the samples and errors are the same. This checks the wide form's stereo processing
// (middle/side, MPEG-1 and MPEG-2 intensity), reordering, alias reduction, IMDCTs and overlap
// against libmad's, which the path comparisons cannot: every path takes the same wide form.
TEST(SimdPaths, WideFormGivesLibmadsBitsWithinRange) {
  std::vector<std::string> files;
  for (const char* name : mpadec_test::kComplianceStreams) {
    if (!mpadec_test::IsOverflowingStream(name)) {
      files.push_back(mpadec_test::ConformancePath(std::string(name) + ".bit"));
    }
  }
  for (const mpadec_test::Fixture& f : mpadec_test::kFixtures) {
    files.push_back(mpadec_test::FixturePath(f.name));
  }
  for (const std::string& file : files) {
    Bytes bytes;
    ASSERT_TRUE(mpadec_test::ReadFile(file, &bytes)) << file;
    const PathOutput libmad = DecodeOnPath(bytes.data(), bytes.size(), MAD_SIMD_SCALAR);
    const PathOutput wide = DecodeOnPath(bytes.data(), bytes.size(), MAD_SIMD_SCALAR, true);
    EXPECT_FALSE(wide.samples.empty()) << file;
    EXPECT_EQ(wide.errors, libmad.errors) << file;
    EXPECT_EQ(FirstDifference(wide.samples, libmad.samples), -1) << file;
  }
}

class HotStreams : public ::testing::TestWithParam<const char*> {};

// The loud encodes, whose layer III granules go the wide way.
TEST_P(HotStreams, MatchScalar) {
  Bytes bytes;
  const std::string path = mpadec_test::FixturePath(std::string("hot/") + GetParam());
  ASSERT_TRUE(mpadec_test::ReadFile(path, &bytes)) << path;
  ExpectAllPathsMatch(bytes, GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, HotStreams, ::testing::ValuesIn(mpadec_test::kHotStreams),
                         mpadec_test::StreamTestName);

// Layer III frames of random Huffman data with each block shape: short, mixed, long (normal,
// start and stop windows), and switching between them, at the three MPEG-1 sample rates, with
// real gains, with any gain (whose lines reach beyond what the IMDCTs of a vector path take,
// so that they hand blocks back to libmad's code) and with loud gains (most granules beyond
// libmad's range, in the wide form).
TEST(SimdPaths, LayerIIIBlockShapesMatchScalar) {
  struct Case {
    const char* what;
    std::uint8_t shapes;  // two bits per granule and channel, see BlockShape; 0: random
    bool realGain;
    bool startStop;  // long blocks are start and stop blocks
    bool loud;       // gains of the wide form (LayerIIIShapedFrames)
  };
  static const Case kCases[] = {
      {"short blocks", 0x55, true, false, false},
      {"short blocks, any gain", 0x55, false, false, false},
      {"mixed blocks", 0xaa, true, false, false},
      {"mixed blocks, any gain", 0xaa, false, false, false},
      {"long blocks", 0xff, true, false, false},
      {"long blocks, any gain", 0xff, false, false, false},
      {"start and stop blocks", 0xff, true, true, false},
      {"start and stop blocks, any gain", 0xff, false, true, false},
      {"short and mixed", 0x99, true, false, false},
      {"short and long", 0xdd, true, false, false},
      {"short, start and stop", 0xdd, true, true, false},
      {"shapes per frame", 0, true, false, false},
      {"shapes per frame, any gain", 0, false, false, false},
      {"short blocks, loud", 0x55, false, false, true},
      {"mixed blocks, loud", 0xaa, false, false, true},
      {"long blocks, loud", 0xff, false, false, true},
      {"start and stop blocks, loud", 0xff, false, true, true},
      {"shapes per frame, loud", 0, false, false, true},
  };
  std::mt19937 random(20);
  for (const Case& c : kCases) {
    Bytes bytes;
    for (unsigned frame = 0; frame < 48; ++frame) {
      Bytes part(1500);
      for (auto& b : part) b = static_cast<std::uint8_t>(random());
      part[0] = static_cast<std::uint8_t>((part[0] & ~0xc3u) | (frame % 3) |
                                          (c.realGain ? 0x40 : 0) | (c.startStop ? 0x80 : 0));
      if (c.shapes != 0) part[1] = c.shapes;
      const Bytes frames = mpadec_test::LayerIIIShapedFrames(
          part.data(), 2 + (frame % 3 == 2 ? 1472 : 1000), c.loud);
      bytes.insert(bytes.end(), frames.begin(), frames.end());
    }
    const PathOutput scalar = DecodeOnPath(bytes.data(), bytes.size(), MAD_SIMD_SCALAR);
    // Most frames decode (the frames are mono or stereo), or the test would show little.
    EXPECT_GE(scalar.samples.size(), 24u * 1152u) << c.what;
    ExpectAllPathsMatch(bytes, c.what);
  }
}

// Arbitrary 32-bit subband samples, extremes included, through synthesis alone: the vector
// arithmetic must wrap exactly where libmad's does.
TEST(SimdPaths, ArbitrarySubbandSamplesMatchScalar) {
  std::mt19937 random(12);
  for (int round = 0; round < 40; ++round) {
    Bytes bytes(40000 + static_cast<std::size_t>(random() % 20000));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    if (round % 4 == 1) {
      // Only the extremes: 0x80000000, 0x7fffffff, 0, -1.
      static const std::uint8_t kExtremes[4][4] = {
          {0x80, 0, 0, 0}, {0x7f, 0xff, 0xff, 0xff}, {0, 0, 0, 0}, {0xff, 0xff, 0xff, 0xff}};
      for (std::size_t i = 1; i + 4 <= bytes.size(); i += 4) {
        const auto& e = kExtremes[random() % 4];
        for (int k = 0; k < 4; ++k) bytes[i + static_cast<std::size_t>(k)] = e[k];
      }
    } else if (round % 4 == 2) {
      // Small values, as in real streams.
      for (std::size_t i = 1; i < bytes.size(); i += 4) bytes[i] = (bytes[i] & 1) ? 0xff : 0;
    }
    const auto scalar = mpadec_test::SynthesizeRaw(bytes.data(), bytes.size(), MAD_SIMD_SCALAR);
    for (int path : PathsUnderTest()) {
      const auto out = mpadec_test::SynthesizeRaw(bytes.data(), bytes.size(), path);
      EXPECT_EQ(FirstDifference(out, scalar), -1) << "round " << round << " on " << PathName(path);
    }
  }
}

// Layer III frames whose side information and main data are random bytes: the Huffman
// decoders of the paths, on data that no encoder writes, with granules that end inside a code
// word, overrun the frame or the bit reservoir, or hold any table selection, give the same
// values and errors. Every fourth input has short runs of bytes instead, as in quiet music.
TEST(SimdPaths, LayerIIIFramesOfRandomBytesMatchScalar) {
  std::mt19937 random(27);
  for (int round = 0; round < 300; ++round) {
    Bytes bytes(500 + static_cast<std::size_t>(random() % 6000));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    if (round % 4 == 3) {
      for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (random() % 3 != 0) bytes[i] = 0;
      }
    }
    const Bytes frames = mpadec_test::LayerIIIFrames(bytes.data(), bytes.size());
    ExpectAllPathsMatch(frames, "round " + std::to_string(round));
  }
}

// Layer I and II frames whose headers are valid and whose bodies are random bytes: bit
// allocations, scale factor selection (layer II) and scale factors of any value, layer II's
// grouped and ungrouped codes of every class, frames whose side information overruns them, in
// every mode (the joint stereo bounds too) and sample rate, MPEG-1 and the low sampling
// frequencies. Every third frame is protected by a (random) CRC word, which is checked over the
// side information the path has read. Most frames of random bodies announce more samples than
// they hold; bodies with fewer bits set announce fewer, so that most of their unprotected frames
// decode (of 12 frames, 8 without a CRC word, three in four of them stereo): mixes of allocated
// and unallocated subbands, grouped and ungrouped classes side by side, shared subbands of joint
// stereo.
TEST(SimdPaths, LayerIAndIIFramesOfRandomBytesMatchScalar) {
  struct Bodies {
    const char* what;
    unsigned ands;  // each byte is the AND of 1 + ands random bytes
    int rounds;
    std::size_t minDecoded[2];  // channels of frames decoded on the scalar path, per round,
                                // layer I and layer II
  };
  static const Bodies kBodies[] = {
      {"random bodies", 0, 200, {0, 1}},
      {"one bit in four set", 2, 60, {6, 10}},
      {"one bit in eight set", 3, 60, {9, 12}},
  };
  for (unsigned layer = 1; layer <= 2; ++layer) {
    const mpadec_test::SubbandLayer& kind = mpadec_test::SubbandLayerOf(layer);
    for (const Bodies& bodies : kBodies) {
      std::mt19937 random((layer == 2 ? 12 : 112) + bodies.ands);
      auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
      std::size_t decoded = 0;
      for (int round = 0; round < bodies.rounds; ++round) {
        Bytes frames;
        for (int n = 0; n < 12; ++n) {
          const unsigned mpeg1 = pick(4) != 0, bitrate = 1 + pick(14), rate = pick(3),
                         padding = pick(2), protection_off = n % 3 != 0;
          const std::size_t length = kind.FrameBytes(mpeg1, bitrate, rate, padding);
          frames.push_back(0xFF);
          frames.push_back(
              static_cast<std::uint8_t>(kind.headerByte1 | mpeg1 << 3 | protection_off));
          frames.push_back(static_cast<std::uint8_t>(bitrate << 4 | rate << 2 | padding << 1));
          frames.push_back(static_cast<std::uint8_t>(pick(16) << 4));  // mode, mode extension
          for (std::size_t i = 4; i < length; ++i) {
            auto byte = random();
            for (unsigned k = 0; k < bodies.ands; ++k) byte &= random();
            frames.push_back(static_cast<std::uint8_t>(byte));
          }
        }
        const std::string what = "layer " + std::to_string(layer) + ", " + bodies.what +
                                 ", round " + std::to_string(round);
        const PathOutput scalar = DecodeOnPath(frames.data(), frames.size(), MAD_SIMD_SCALAR);
        decoded += scalar.samples.size() / kind.samples;
        ExpectAllPathsMatch(frames, what);
      }
      EXPECT_GE(decoded, bodies.minDecoded[layer - 1] * static_cast<std::size_t>(bodies.rounds))
          << "layer " << layer << ", " << bodies.what;
    }
  }
}

// The overflow guards on blocks around their bounds: libmad's 32-bit code where it runs, its
// 64-bit code where it does not, the same bits; and every synthesis path the same samples.
TEST(OverflowGuards, MatchTheir64BitPathsAroundTheBounds) {
  std::mt19937 random(19);
  Bytes bytes(1 << 16);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  mpadec_test::GuardInput in(bytes.data(), bytes.size());
  mpadec_test::GuardSynth synth;
  for (unsigned kind = 0; kind < mpadec_test::kGuardKinds; ++kind) {
    const int blocks = kind == mpadec_test::kSynthesisKind ? 40 : 3000;
    for (int block = 0; block < blocks; ++block) {
      if (in.AtEnd()) in = mpadec_test::GuardInput(bytes.data() + block, bytes.size() - block);
      const unsigned shape = static_cast<unsigned>(random() % 64) * mpadec_test::kGuardKinds;
      EXPECT_EQ(mpadec_test::CheckGuardBlock(kind + shape, &in, &synth), "")
          << "kind " << kind << " block " << block;
    }
  }
}

// Above its bound the long-block IMDCT computes what wider arithmetic gives: against the IMDCT
// and window by their definition in double precision, on blocks whose 32-bit sums would wrap
// (one input at a time, which drives a single intermediate to its largest value, and random
// blocks), with outputs within the range, and on blocks whose outputs saturate.
TEST(OverflowGuards, LongBlockIMDCTAboveItsBoundIsTheTrueTransform) {
  const double kPi = 3.14159265358979323846, kOne = 1 << 28;
  std::mt19937 random(36);
  std::vector<std::vector<double>> blocks;
  for (int k = 0; k < 18; ++k) {
    for (double magnitude : {-7.9, -3.0, -1.5, 1.5, 3.0, 7.9}) {
      std::vector<double> x(18, 0.0);
      x[static_cast<std::size_t>(k)] = magnitude * kOne;
      blocks.push_back(x);
    }
  }
  for (int round = 0; round < 100; ++round) {
    // Sums of magnitudes from 1.5 to 3.5 (the bound is 1.0), or 20 to saturate.
    const double target = (round % 4 == 3 ? 20.0 : 1.5 + 2.0 * (round % 8) / 7) * kOne;
    std::vector<double> x(18);
    double sum = 0;
    for (double& v : x) {
      v = static_cast<double>(static_cast<std::int32_t>(random()));
      sum += std::fabs(v);
    }
    for (double& v : x) v *= target / sum;
    blocks.push_back(x);
  }
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    mad_fixed_t in[18], out[36];
    for (int k = 0; k < 18; ++k) {
      in[k] = static_cast<mad_fixed_t>(std::nearbyint(blocks[b][static_cast<std::size_t>(k)]));
    }
    mad_imdct_l(in, out, 0);
    for (int i = 0; i < 36; ++i) {
      double y = 0;
      for (int k = 0; k < 18; ++k) y += in[k] * std::cos(kPi / 72 * (2 * i + 1 + 18) * (2 * k + 1));
      y *= std::sin(kPi / 36 * (i + 0.5));
      const double expected = std::fmin(std::fmax(y, INT32_MIN), INT32_MAX);
      // libmad's truncation and coefficient rounding: well within 2^-16 of full scale.
      EXPECT_NEAR(out[i], expected, kOne / 65536) << "block " << b << " output " << i;
    }
  }
}

}  // namespace
