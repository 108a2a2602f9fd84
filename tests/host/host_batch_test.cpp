// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec-host on what a user throws at it: files that are no MPEG audio (refused, nothing
// written), small and odd files that are (accepted), several files at once, and file names
// beyond ASCII.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "host_test_util.h"
#include "session/pipeline.h"
#include "session/plugin_library.h"
#include "session/probe.h"
#include "session/worker_pool.h"
#include "test_data.h"

namespace host_test {
namespace {

using mpadec_test::Bytes;
using mpadec_test::FixturePath;
using mpadec_test::ReadFile;

Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

// `head`, then random bytes up to `size`.
Bytes Headed(const Bytes& head, std::size_t size, unsigned seed) {
  Bytes bytes = RandomBytes(size, seed);
  std::copy(head.begin(), head.end(), bytes.begin());
  return bytes;
}

Bytes Fixture(const std::string& name) {
  Bytes bytes;
  EXPECT_TRUE(ReadFile(FixturePath(name), &bytes)) << name;
  return bytes;
}

// The first `count` frames of a constant-bit-rate layer II stream at 44.1 kHz without padding
// (twolame's 192 kbit/s: 626 bytes a frame).
Bytes FirstFrames(const Bytes& stream, int count) {
  constexpr std::size_t kFrameBytes = 144 * 192000 / 44100;
  return Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(count * kFrameBytes));
}

class HostBatchTest : public ScratchTest {
 protected:
  // Decodes `in` alone to raw PCM and returns it.
  Bytes DecodeAlone(const std::string& in, const std::string& name) {
    const std::string out = Path(name);
    const RunResult r = RunWithPlugin({"decode", in, "-o", out, "--raw"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes pcm;
    EXPECT_TRUE(ReadFile(out, &pcm));
    std::filesystem::remove(out);
    return pcm;
  }
};

// Random and near-miss inputs are no MPEG audio: probe and decode both fail with exit status 2
// and decode writes nothing.
TEST_F(HostBatchTest, WhatIsNoMpegAudioIsRefused) {
  constexpr std::size_t kSize = 100 * 1024;
  const std::string text =
      "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor.\n";
  std::string longText;
  while (longText.size() < kSize) longText += text;
  struct Case {
    std::string name;
    Bytes bytes;
  };
  std::vector<Case> cases;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    cases.push_back({"random-" + std::to_string(seed), RandomBytes(kSize, seed)});
  }
  // One plausible header (MPEG-1 layer III, 128 kbit/s, 44.1 kHz): alone, or followed by junk.
  const Bytes header = {0xFF, 0xFB, 0x90, 0xC0};
  Bytes lone(2000, 0);
  std::copy(header.begin(), header.end(), lone.begin());
  cases.push_back({"lone-sync-word", lone});
  cases.push_back({"header-then-junk", Headed(header, kSize, 99)});
  cases.push_back({"text", Bytes(longText.begin(), longText.end())});
  cases.push_back({"png", Headed({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, kSize, 31)});
  cases.push_back({"zip", Headed({'P', 'K', 3, 4, 20, 0, 0, 0, 8, 0}, kSize, 32)});
  cases.push_back({"ogg", Headed({'O', 'g', 'g', 'S', 0, 2}, kSize, 33)});
  cases.push_back({"flac", Headed({'f', 'L', 'a', 'C', 0, 0, 0, 0x22}, kSize, 34)});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteFile(c.name, c.bytes);
    const RunResult probe = RunWithPlugin({"probe", in});
    EXPECT_EQ(probe.status, 2) << probe.out;
    EXPECT_NE(probe.err.find("no MPEG audio found"), std::string::npos) << probe.err;
    const RunResult decode = RunWithPlugin({"decode", in, "-o", Path("out.wav")});
    EXPECT_EQ(decode.status, 2) << decode.out;
    EXPECT_EQ(Listing(), std::vector<std::string>{c.name});
    std::filesystem::remove(in);
  }
}

// Real files that are small or odd: one frame, two frames, free format, junk in front (with a
// sync-like byte pair that detection takes first), a damaged frame in the middle.
// A batch in which every file fails leaves none of the directories it made for OUTDIR (one
// there before stays); one that wrote a file keeps them.
TEST_F(HostBatchTest, AFailedBatchLeavesNoDirectoryItMade) {
  const std::string text = WriteText("text.mp3", "no audio here");
  const RunResult failed =
      RunWithPlugin({"decode", text, Path("missing.mp3"), "-d", Path("made/deeper")});
  EXPECT_EQ(failed.status, 2) << failed.err;
  EXPECT_EQ(Listing(), std::vector<std::string>{"text.mp3"});
  std::filesystem::create_directories(Path("there"));
  EXPECT_EQ(RunWithPlugin({"decode", text, "-d", Path("there/new")}).status, 2);
  EXPECT_TRUE(std::filesystem::is_directory(Path("there")));
  EXPECT_FALSE(std::filesystem::exists(Path("there/new")));
  const RunResult some =
      RunWithPlugin({"decode", text, SamplePath(), "-d", Path("made/deeper"), "-q"});
  EXPECT_EQ(some.status, 2) << some.err;
  EXPECT_TRUE(std::filesystem::exists(Path("made/deeper/chord.wav")));
}

TEST_F(HostBatchTest, RealEdgeFilesAreAccepted) {
  const Bytes layer2 = Fixture("l2-44k-stereo-twolame.mp2");
  Bytes junkAhead = RandomBytes(1500, 7);
  junkAhead[100] = 0xFF;  // a plausible header in the junk: layer I, 32 kHz
  junkAhead[101] = 0xFF;
  junkAhead[102] = 0x18;
  junkAhead[103] = 0x00;
  junkAhead.insert(junkAhead.end(), layer2.begin(), layer2.end());
  Bytes damaged = Fixture("l3-44k-stereo.mp3");
  std::fill(damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() / 2),
            damaged.begin() + static_cast<std::ptrdiff_t>(damaged.size() / 2 + 300), 0);
  struct Case {
    std::string name;
    Bytes bytes;
    const char* probed;
  };
  const Case cases[] = {
      {"one-frame.mp2", FirstFrames(layer2, 1), "MPEG-1 layer II, 44100 Hz"},
      {"two-frames.mp2", FirstFrames(layer2, 2), "MPEG-1 layer II, 44100 Hz"},
      {"free.mp3", Fixture("l3-44k-free.mp3"), "MPEG-1 layer III, 44100 Hz"},
      {"free.mp2", Fixture("l2-44k-free-twolame.mp2"), "MPEG-1 layer II, 44100 Hz"},
      {"junk-ahead.mp2", junkAhead, "MPEG-1 layer II, 44100 Hz"},
      {"damaged.mp3", damaged, "MPEG-1 layer III, 44100 Hz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteFile(c.name, c.bytes);
    const RunResult probe = RunWithPlugin({"probe", in});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find(c.probed), std::string::npos) << probe.out;
    const Bytes pcm = DecodeAlone(in, "out.raw");
    EXPECT_GE(pcm.size(), 1152u * 2 * 2);
    std::filesystem::remove(in);
  }
}

// Several files into a directory, decoded in parallel: each output is the file's own decode,
// each result has its line in the order given, and a file that fails stops none of the others.
TEST_F(HostBatchTest, SeveralFilesDecodeInParallelAsEachAlone) {
  const std::vector<std::string> names = {"l3-44k-stereo.mp3", "l2-48k-joint-twolame.mp2",
                                          "l3-22k-joint.mp3", "l3-8k-mono.mp3"};
  std::vector<std::string> inputs;
  for (const std::string& name : names) inputs.push_back(FixturePath(name));
  const std::string text = WriteText("notes.txt", "no audio in here\n");
  inputs.insert(inputs.begin() + 2, text);

  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    std::vector<std::string> args = {"decode"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (const char* a : {"-d", "out", "--raw", "-j"})
      args.push_back(a == std::string("out") ? Path("out") : a);
    args.push_back(jobs);
    const RunResult r = RunWithPlugin(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(text + ": no MPEG audio found"), std::string::npos) << r.err;
    // A line per file decoded, then the tally.
    EXPECT_EQ(LineCount(r.out), 5) << r.out;
    EXPECT_EQ(r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1),
              "5 files: 4 decoded, 1 failed\n");
    std::size_t previous = 0;
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const std::size_t at = r.out.find(FixturePath(name));
      EXPECT_NE(at, std::string::npos);
      EXPECT_GE(at, previous);  // in the order of the command line
      previous = at;
      Bytes together;
      const std::string base = name.substr(0, name.find_last_of('.'));
      ASSERT_TRUE(ReadFile(Path("out") + "/" + base + ".raw", &together));
      EXPECT_EQ(together, DecodeAlone(FixturePath(name), "alone.raw"));
    }
    EXPECT_FALSE(std::filesystem::exists(Path("out") + "/notes.raw"));
    std::filesystem::remove_all(Path("out"));
  }
}

// A batch shares its workers: with more workers than files, the files take the idle ones for
// their segments. Each output is still the file's own decode, and each file's damage lines are
// those of a batch on one worker, on clean streams, a damaged one (whose segments fail their
// check and fall back to the whole decode) and one with encoder delay and padding to trim.
TEST_F(HostBatchTest, IdleWorkersShareTheFilesStillRunning) {
  Bytes damaged;
  ASSERT_TRUE(ReadFile(SamplePath(), &damaged));
  std::fill(damaged.begin() + 20000, damaged.begin() + 20400, 0);
  const std::vector<std::string> inputs = {SamplePath(), WriteFile("damaged.mp3", damaged),
                                           HostFixturePath("seek-vbr.mp3"),
                                           FixturePath("l3-44k-cbr128.mp3")};
  const auto batch = [&](const char* jobs) {
    std::vector<std::string> args = {"decode"};
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (const std::string& a : {std::string("-d"), Path(jobs), std::string("--raw"),
                                 std::string("-j"), std::string(jobs)}) {
      args.push_back(a);
    }
    const RunResult r = RunWithPlugin(args);
    EXPECT_EQ(r.status, 0) << r.err;
    // The damage lines; the summaries carry times.
    std::string damage;
    for (std::size_t at = 0; at < r.out.size();) {
      const std::size_t end = r.out.find('\n', at);
      const std::string row = r.out.substr(at, end - at);
      if (row.rfind("mpadec-host: ", 0) == 0) damage += row + "\n";
      at = end == std::string::npos ? r.out.size() : end + 1;
    }
    return damage;
  };
  const std::string alone = batch("1");
  EXPECT_NE(alone.find("damaged.mp3: damage"), std::string::npos) << alone;
  EXPECT_EQ(batch("12"), alone);
  for (const std::string& in : inputs) {
    SCOPED_TRACE(in);
    const std::string base = std::filesystem::path(in).stem().string() + ".raw";
    Bytes one;
    Bytes shared;
    ASSERT_TRUE(ReadFile(Path("1") + "/" + base, &one));
    ASSERT_TRUE(ReadFile(Path("12") + "/" + base, &shared));
    EXPECT_EQ(shared, one);
  }
}

// A decode given a pool starts on one instance and takes the pool's idle workers for more; it
// gives every one back when it ends, on the parallel path and when it falls back, and its PCM is
// that of one instance whether the pool has workers to give or none.
TEST_F(HostBatchTest, ADecodeGivesBackTheWorkersItTakes) {
  Bytes damaged;
  ASSERT_TRUE(ReadFile(SamplePath(), &damaged));
  std::fill(damaged.begin() + 20000, damaged.begin() + 20400, 0);
  const host::PluginLibrary plugin(PluginPath());
  for (const std::string& path : {SamplePath(), WriteFile("damaged.mp3", damaged)}) {
    host::InputFile file(path);
    const host::ProbeResult probe = host::probeStream(plugin, file);
    const auto decode = [&](std::size_t jobs, host::WorkerPool* pool) {
      host::AudioRequest request;
      request.jobs = jobs;
      request.helpers = pool;
      Bytes pcm;
      host::decodeAudio(
          probe, file, request,
          [&](const host::PcmPiece& p) { pcm.insert(pcm.end(), p.data, p.data + p.size); }, nullptr,
          nullptr);
      return pcm;
    };
    const Bytes one = decode(1, nullptr);
    for (const std::size_t idle : {0u, 1u, 7u}) {
      SCOPED_TRACE(path + " with " + std::to_string(idle) + " idle");
      host::WorkerPool pool;
      pool.give(idle);
      EXPECT_EQ(decode(8, &pool), one);
      EXPECT_EQ(pool.idle(), idle);
    }
  }
}

// Names beyond ASCII, for input, output and the output directory. On Windows they exercise the
// wide-character file calls.
TEST_F(HostBatchTest, UnicodeFileNamesWork) {
  const std::string name = "Bj\xC3\xB6rk \xE2\x80\x93 J\xC3\xB3ga \xE6\x97\xA5\xE6\x9C\xAC";
  const auto native = [&](const std::string& utf8) { return dir_ / std::filesystem::u8path(utf8); };
  std::filesystem::copy_file(SamplePath(), native(name + ".mp3"));
  const std::string in = Path("") + "/" + name + ".mp3";
  const std::string out = Path("") + "/" + name + ".wav";
  const RunResult r = RunWithPlugin({"decode", in, "-o", out});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(name + ".mp3"), std::string::npos) << r.out;
  ASSERT_TRUE(std::filesystem::exists(native(name + ".wav")));
  const RunResult probe = RunWithPlugin({"probe", in});
  EXPECT_EQ(probe.status, 0) << probe.err;

  const std::string dir = Path("") + "/" + name;
  const RunResult batch = RunWithPlugin({"decode", in, "-d", dir});
  EXPECT_EQ(batch.status, 0) << batch.err;
  ASSERT_TRUE(std::filesystem::exists(native(name) / std::filesystem::u8path(name + ".wav")));

  // The same bytes as a decode under plain names.
  std::filesystem::rename(native(name + ".wav"), dir_ / "unicode.wav");
  Bytes unicode;
  Bytes plain;
  ASSERT_TRUE(ReadFile(Path("unicode.wav"), &unicode));
  ASSERT_EQ(RunWithPlugin({"decode", SamplePath(), "-o", Path("plain.wav")}).status, 0);
  ASSERT_TRUE(ReadFile(Path("plain.wav"), &plain));
  EXPECT_EQ(unicode, plain);
}

}  // namespace
}  // namespace host_test
