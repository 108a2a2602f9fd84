// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec-host decoding parts of streams: --start, --end and --length exact to the sample of the
// whole decode, and -j on parallel decoder instances with the one-thread bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "files/frame_chain.h"
#include "files/input_file.h"
#include "host_test_util.h"
#include "test_data.h"

namespace host_test {
namespace {

using mpadec_test::Bytes;
using mpadec_test::FixturePath;
using mpadec_test::ReadFile;

constexpr std::int64_t kUnitsPerSecond = 10000000;

// The first line of the log: the first output's time stamp.
std::int64_t FirstLoggedTimeStamp(const std::string& path) {
  Bytes bytes;
  EXPECT_TRUE(ReadFile(path, &bytes)) << path;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::getline(in, line);
  std::int64_t stamp = -2;
  if (std::getline(in, line)) stamp = std::stoll(line.substr(0, line.find(',')));
  return stamp;
}

class HostRangeTest : public RawDecodeTest {};

// Streams of every layer and MPEG version, constant and variable bit rate, free format, with
// and without an information frame and LAME tag; compliance streams only when present.
struct RangeStream {
  std::string path;
  bool optional;  // a compliance stream, skipped when absent
};
std::vector<RangeStream> RangeStreams() {
  std::vector<RangeStream> s = {
      {FixturePath("l2-44k-stereo-twolame.mp2"), false},  // MPEG-1 layer II
      {FixturePath("l2-48k-mono-ffmpeg.mp2"), false},
      {FixturePath("l2-22k-lsf-ffmpeg.mp2"), false},    // MPEG-2 layer II
      {FixturePath("l2-44k-free-twolame.mp2"), false},  // free format
      {FixturePath("l3-44k-cbr128.mp3"), false},        // MPEG-1 layer III
      {FixturePath("l3-44k-crc.mp3"), false},
      {FixturePath("l3-44k-vbr-xing.mp3"), false},  // VBR with a Xing frame
      {FixturePath("l3-44k-free.mp3"), false},
      {FixturePath("l3-22k-joint.mp3"), false},  // MPEG-2 layer III
      {FixturePath("l3-8k-mono.mp3"), false},    // MPEG-2.5 layer III
      {FixturePath("l3-11k-stereo.mp3"), false},
      {HostFixturePath("lame-vbr-44k.mp3"), false},  // LAME tag: delay and padding
      {HostFixturePath("lame-vbr-22k.mp3"), false},
      {HostFixturePath("seek-vbr.mp3"), false},
      {HostFixturePath("id3v23-apic.mp3"), false},         // a tag in front
      {mpadec_test::ConformancePath("l1-fl1.bit"), true},  // layer I
      {mpadec_test::ConformancePath("l1-fl8.bit"), true},
      {mpadec_test::ConformancePath("l3-compl.bit"), true},
      {mpadec_test::ConformancePath("l3-he_free.bit"), true},
  };
  return s;
}

// Decoded on several threads, one decoder instance per segment, the output has the bytes of the
// one-thread decode: WAV and raw, with and without gapless trimming, with a start and an end.
TEST_F(HostRangeTest, ParallelDecodeGivesTheOneThreadBytes) {
  const std::vector<std::string> streams = {HostFixturePath("seek-vbr.mp3"),
                                            FixturePath("l3-8k-mono.mp3"),
                                            FixturePath("l3-16k-mono.mp3"),
                                            FixturePath("l2-16k-mono-twolame.mp2"),
                                            mpadec_test::ConformancePath("l1-fl1.bit"),
                                            mpadec_test::ConformancePath("l3-he_free.bit")};
  const std::vector<std::vector<std::string>> optionSets = {
      {},
      {"--no-gapless"},
      {"--start", "0.75", "--end", "2.5"},
      {"--start", "1.2", "--raw"},
      {"--end", "1.9", "--chunk", "777", "--raw"}};
  for (const std::string& stream : streams) {
    Bytes file;
    if (!ReadFile(stream, &file)) continue;  // a compliance stream that is absent
    for (const auto& options : optionSets) {
      std::vector<std::string> args = {"decode", stream, "-o", Path("one.out")};
      args.insert(args.end(), options.begin(), options.end());
      std::string joined = stream;
      for (const std::string& o : options) joined += " " + o;
      SCOPED_TRACE(joined);
      // A start behind a short stream's end fails alike.
      std::remove(Path("one.out").c_str());
      const int status = RunWithPlugin(args).status;
      Bytes one;
      ASSERT_EQ(ReadFile(Path("one.out"), &one), status == 0);
      for (const char* jobs : {"2", "3", "8"}) {
        args[3] = Path(std::string("j") + jobs + ".out");
        std::vector<std::string> parallel = args;
        parallel.insert(parallel.end(), {"-j", jobs});
        std::remove(args[3].c_str());
        const RunResult r = RunWithPlugin(parallel);
        ASSERT_EQ(r.status, status) << r.err;
        Bytes many;
        ASSERT_EQ(ReadFile(args[3], &many), status == 0);
        EXPECT_TRUE(many == one) << "-j " << jobs;
      }
      args[3] = Path("one.out");
    }
  }
}

// --start T gives the whole decode's samples from round(T x rate) on, --end T those before it,
// --start with --length the stretch between, byte for byte, with gapless trimming (on the
// timeline behind the encoder delay) and without it: at the first sample, inside the first
// frame, just before a frame boundary, in the middle, in the last frame and at the last
// sample. The log's first time stamp is the start. A start at or behind the end fails with
// exit status 2 and leaves no output.
TEST_F(HostRangeTest, StartAndEndGiveTheWholeDecodesSamplesExactly) {
  std::vector<RangeStream> streams = RangeStreams();
  // And a stream cut out of another at a frame boundary, as a broadcast recording starts: its
  // first frames take main data from frames that are not there, so the whole decode drops them.
  {
    const std::string from = HostFixturePath("seek-vbr.mp3");
    host::InputFile in(from);
    const host::FrameChain chain = host::walkFrameChain(in, 0, in.size(), 3, 44100);
    ASSERT_GT(chain.frames.size(), 37u);
    ASSERT_GT(chain.frames[37].reach, 0u);
    Bytes bytes;
    ASSERT_TRUE(ReadFile(from, &bytes));
    streams.push_back({WriteFile("cut.mp3", Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(
                                                                      chain.frames[37].offset),
                                                  bytes.end())),
                       false});
  }
  int cases = 0;
  for (const RangeStream& stream : streams) {
    Bytes file;
    if (!ReadFile(stream.path, &file)) {
      ASSERT_TRUE(stream.optional) << stream.path;
      continue;
    }
    const RunResult probe = RunWithPlugin({"probe", "--json", stream.path});
    ASSERT_EQ(probe.status, 0) << probe.err;
    const auto field = [&](const std::string& name) {
      return std::stoul(probe.out.substr(probe.out.find("\"" + name + "\": ") + name.size() + 4));
    };
    const auto rate = static_cast<std::uint32_t>(field("sampleRate"));
    const std::size_t channels = field("channels");
    const std::string layer = probe.out.substr(probe.out.find("\"layer\": ") + 9, 1);
    const std::int64_t frame = layer == "1" ? 384 : (layer == "3" && rate < 32000) ? 576 : 1152;
    for (const char* gapless : {"--gapless", "--no-gapless"}) {
      SCOPED_TRACE(stream.path + " " + gapless);
      const Bytes whole = DecodeRaw(stream.path, {gapless});
      const std::size_t sampleBytes = channels * 2;
      const auto n = static_cast<std::int64_t>(whole.size() / sampleBytes);
      ASSERT_GT(n, 3 * frame);
      const auto slice = [&](std::int64_t from, std::int64_t to) {
        return Bytes(whole.begin() + static_cast<std::ptrdiff_t>(from * sampleBytes),
                     whole.begin() + static_cast<std::ptrdiff_t>(to * sampleBytes));
      };
      for (const std::int64_t s :
           {std::int64_t{1}, frame / 3, frame - 1, 2 * frame - 1, n / 2, n - frame / 2, n - 1}) {
        const std::string t = SecondsOfSample(s, rate);
        SCOPED_TRACE("at " + t + " s, sample " + std::to_string(s));
        const std::string log = Path("range.csv");
        EXPECT_TRUE(DecodeRaw(stream.path, {gapless, "--start", t, "--log", log}) == slice(s, n));
        EXPECT_EQ(FirstLoggedTimeStamp(log), std::llround(std::stod(t) * kUnitsPerSecond));
        EXPECT_TRUE(DecodeRaw(stream.path, {gapless, "--end", t}) == slice(0, s));
        cases += 2;
        // Both, inside the first frames and across the middle (fewer runs: see CMakeLists.txt).
        if (s == frame / 3 || s == n / 2) {
          const std::int64_t to = std::min(n, s + frame + 7);
          EXPECT_TRUE(DecodeRaw(stream.path, {gapless, "--start", t, "--length",
                                              SecondsOfSample(to - s, rate)}) == slice(s, to));
          ++cases;
        }
      }
      const std::string raw = Path("past.raw");
      for (const std::int64_t s : {n, n + frame * 10}) {
        const RunResult past = RunWithPlugin({"decode", stream.path, "-o", raw, "--raw", gapless,
                                              "--start", SecondsOfSample(s, rate)});
        EXPECT_EQ(past.status, 2);
        EXPECT_NE(past.err.find(": cannot start at "), std::string::npos) << past.err;
        EXPECT_FALSE(ReadFile(raw, &file));
        ++cases;
      }
    }
  }
  EXPECT_GT(cases, 0);
}

// A stream whose frames the header walk cannot find (64 KiB of zero bytes in front of them, more
// than it searches) is cut by bytes of a decode from its first byte: the same samples, and a
// start behind its end still fails.
TEST_F(HostRangeTest, WithoutAFrameChainTheRangeIsCutFromAWholeDecode) {
  Bytes bare;
  ASSERT_TRUE(ReadFile(HostFixturePath("bare.mp3"), &bare));
  Bytes stream(64 * 1024 + 100 + bare.size(), 0);
  std::copy(bare.begin(), bare.end(), stream.end() - static_cast<std::ptrdiff_t>(bare.size()));
  const std::string in = WriteFile("late.mp3", stream);
  const Bytes whole = DecodeRaw(in);
  ASSERT_EQ(whole.size(), 24192u * 4);  // 21 frames of 1152 stereo samples
  EXPECT_TRUE(DecodeRaw(in, {"--start", "0.25"}) == Bytes(whole.begin() + 11025 * 4, whole.end()));
  EXPECT_TRUE(DecodeRaw(in, {"--start", "0.1", "--end", "0.3", "-j", "3"}) ==
              Bytes(whole.begin() + 4410 * 4, whole.begin() + 13230 * 4));
  const RunResult past = RunWithPlugin({"decode", in, "-o", Path("past.raw"), "--start", "1"});
  EXPECT_EQ(past.status, 2);
  EXPECT_NE(past.err.find("cannot start at 1.000 s: the audio ends at 0.549 s"), std::string::npos)
      << past.err;
  EXPECT_FALSE(ReadFile(Path("past.raw"), &stream));
}

}  // namespace
}  // namespace host_test
