// SPDX-License-Identifier: GPL-2.0-or-later
// The property of decoding as the bytes arrive: a stream read through a named pipe, written
// into it in pieces of any size, gives what the same bytes give read from a file: the PCM, the
// log, the messages and the exit status, at any push size and with any options. The streams
// are the samples and fixtures mangled at random (junk and zeros inserted, bytes cut out or
// flipped, the end cut off, copies of the start appended; some with streams of other formats
// joined behind them), from a seeded generator so that a failure can be replayed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host_test_util.h"
#include "test_data.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#endif

namespace host_test {
namespace {

using Bytes = std::vector<std::uint8_t>;

class HostStreamTest : public ScratchTest {};

#if !defined(_WIN32)

Bytes Mangle(Bytes d, std::mt19937& random) {
  auto pick = [&](std::size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::size_t edits = pick(5);
  for (std::size_t e = 0; e < edits; ++e) {
    const std::size_t at = pick(d.size() + 1);
    switch (pick(6)) {
      case 0: {  // random junk
        Bytes junk(1 + pick(3000));
        for (std::uint8_t& b : junk) b = static_cast<std::uint8_t>(random());
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), junk.begin(), junk.end());
        break;
      }
      case 1:  // bytes cut out
        d.erase(d.begin() + static_cast<std::ptrdiff_t>(at),
                d.begin() + static_cast<std::ptrdiff_t>(std::min(d.size(), at + 1 + pick(2000))));
        break;
      case 2:  // a bit flipped
        if (at < d.size()) d[at] ^= static_cast<std::uint8_t>(1u << pick(8));
        break;
      case 3:  // the end cut off
        d.resize(at);
        break;
      case 4:  // zeros, or 0xFF runs
        d.insert(d.begin() + static_cast<std::ptrdiff_t>(at), 1 + pick(5000),
                 pick(2) == 0 ? 0 : 0xFF);
        break;
      default: {  // a copy of the start appended
        const Bytes head(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(pick(d.size() + 1)));
        d.insert(d.end(), head.begin(), head.end());
        break;
      }
    }
  }
  return d;
}

// Writes `bytes` into the named pipe `path` in pieces of random sizes, until the reader is
// gone. Opening blocks until the reader opens its end.
void Feed(const std::string& path, const Bytes& bytes, unsigned seed) {
  std::mt19937 random(seed);
  const int fd = open(path.c_str(), O_WRONLY);
  if (fd < 0) return;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t n = std::min<std::size_t>(
        bytes.size() - at, std::uniform_int_distribution<std::size_t>(1, 20000)(random));
    const ssize_t done = write(fd, bytes.data() + at, n);
    if (done <= 0) break;  // the reader stopped reading
    at += static_cast<std::size_t>(done);
  }
  close(fd);
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A CSV log without its first column.
Bytes WithoutTimes(const Bytes& csv) {
  Bytes out;
  bool skipping = true;
  for (const std::uint8_t c : csv) {
    if (skipping) {
      skipping = c != ',';
      continue;
    }
    out.push_back(c);
    if (c == '\n') skipping = true;
  }
  return out;
}

TEST_F(HostStreamTest, AStreamThroughAPipeInAnyPiecesGivesTheFilesBytes) {
  std::signal(SIGPIPE, SIG_IGN);  // the feeder sees a reader that stops as a write error
  const std::vector<std::string> sources = {SamplePath(),
                                            HostFixturePath("lame-vbr-44k.mp3"),
                                            HostFixturePath("ape-id3v1-end.mp3"),
                                            HostFixturePath("riff-mp3.wav"),
                                            HostFixturePath("id3v23-apic.mp3"),
                                            HostFixturePath("seek-vbr.mp3")};
  const std::vector<std::vector<std::string>> optionSets = {
      {},           {"--no-gapless"}, {"--start", "0.3"},      {"--end", "0.4"},
      {"--strict"}, {"-j", "3"},      {"--timestamps", "none"}};
  const std::vector<std::string> chunks = {"1", "7", "100", "4096", "5000", "65536"};
  // Streams of other formats, joined behind the source: runs of one format, each converted to
  // the first one's.
  const std::vector<std::string> others = {mpadec_test::FixturePath("l3-22k-joint.mp3"),
                                           mpadec_test::FixturePath("l3-48k-mono.mp3"),
                                           mpadec_test::FixturePath("l2-48k-joint-twolame.mp2"),
                                           mpadec_test::FixturePath("l2-16k-mono-twolame.mp2")};
  std::mt19937 random(27);
  const int kCases = 300;
  for (int c = 0; c < kCases; ++c) {
    Bytes source;
    ASSERT_TRUE(mpadec_test::ReadFile(sources[random() % sources.size()], &source));
    for (std::size_t joined = random() % 4; joined == 1 || joined == 2; --joined) {
      Bytes other;
      ASSERT_TRUE(mpadec_test::ReadFile(others[random() % others.size()], &other));
      source.insert(source.end(), other.begin(), other.end());
    }
    const Bytes stream = Mangle(source, random);
    const std::string file = WriteFile("in.mp3", stream);
    const std::string fifo = Path("in.fifo");
    std::remove(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> options = optionSets[random() % optionSets.size()];
    options.insert(options.end(), {"--chunk", chunks[random() % chunks.size()]});
    // (A file's -j gives other output samples, the same PCM: a stream decodes on one thread.)
    const bool logged = random() % 2 == 0 && options.front() != "-j";

    auto decode = [&](const std::string& in, const std::string& tag) {
      std::vector<std::string> args = {"decode", in, "-o", Path(tag + ".raw"), "--raw"};
      if (logged) args.insert(args.end(), {"--log", Path(tag + ".csv")});
      args.insert(args.end(), options.begin(), options.end());
      return RunWithPlugin(args);
    };
    const RunResult fromFile = decode(file, "file");
    std::thread feeder(Feed, fifo, stream, static_cast<unsigned>(random()));
    const RunResult fromPipe = decode(fifo, "pipe");
    // A run that failed before it opened the pipe leaves the feeder waiting for a reader: one
    // that comes and goes wakes it, and its writes then fail.
    const int unblock = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (unblock >= 0) close(unblock);
    feeder.join();

    const std::string what = "case " + std::to_string(c) + " (" + std::to_string(stream.size()) +
                             " bytes, options " + ::testing::PrintToString(options) + ")";
    EXPECT_EQ(fromPipe.status, fromFile.status) << what << "\n" << fromPipe.err << fromFile.err;
    EXPECT_EQ(Replace(fromPipe.err, fifo, "IN"), Replace(fromFile.err, file, "IN")) << what;
    for (const std::string& ext : {std::string(".raw"), std::string(".csv")}) {
      Bytes a;
      Bytes b;
      const bool hasA = mpadec_test::ReadFile(Path("file" + ext), &a);
      const bool hasB = mpadec_test::ReadFile(Path("pipe" + ext), &b);
      EXPECT_EQ(hasA, hasB) << what << ext;
      // A stream's time stamps come from its information frame as it tells the stream's size;
      // a file's, where the chain shows the frame wrong (a cut file), from the chain. The log's
      // output samples are the same.
      if (ext == ".csv") {
        a = WithoutTimes(a);
        b = WithoutTimes(b);
      }
      EXPECT_TRUE(a == b) << what << ext << ": " << a.size() << " bytes from the file, " << b.size()
                          << " from the pipe";
      std::remove(Path("file" + ext).c_str());
      std::remove(Path("pipe" + ext).c_str());
    }
  }
}

#else

TEST_F(HostStreamTest, AStreamThroughAPipeInAnyPiecesGivesTheFilesBytes) {
  GTEST_SKIP() << "named pipes are a POSIX test here; host_streams.sh pipes standard input";
}

#endif

}  // namespace
}  // namespace host_test
