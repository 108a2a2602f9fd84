// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec-host on damaged streams: the report each kind of damage gives, that the report
// accounts for every sample the damage costs, and that --strict makes damage a failure that
// writes nothing. And probe's duration against the length of every stream's decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "files/frame_chain.h"
#include "files/frame_header.h"
#include "host_test_util.h"
#include "output/report.h"
#include "session/damage.h"
#include "test_data.h"

namespace host_test {
namespace {

using mpadec_test::Bytes;
using mpadec_test::ReadFile;

struct Frame {
  std::size_t offset;
  std::size_t bytes;
};

// The frames of a stream that starts with a frame and holds nothing else (no free format).
std::vector<Frame> Frames(const Bytes& s, host::FrameHeader* first) {
  std::vector<Frame> frames;
  std::size_t at = 0;
  while (at + 4 <= s.size()) {
    const auto h = host::parseFrameHeader(&s[at]);
    if (!h) break;
    if (frames.empty()) *first = *h;
    frames.push_back({at, h->frameBytes});
    at += h->frameBytes;
  }
  EXPECT_EQ(at, s.size());
  return frames;
}

std::string Seconds(std::int64_t samples, std::uint32_t rate) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f s", static_cast<double>(samples) / rate);
  return text;
}

// The value of the first `"key": N` in `json`, or -1.
std::int64_t JsonNumber(const std::string& json, const std::string& key) {
  const std::size_t at = json.find("\"" + key + "\": ");
  if (at == std::string::npos) return -1;
  return std::stoll(json.substr(at + key.size() + 4));
}

// Samples per channel that the decode's report says were lost, less those it says were added.
std::int64_t ReportedLoss(const std::string& err, std::int64_t samplesPerFrame) {
  static const std::regex lost(
      R"((\d+) (frames?|samples?) \([0-9.]+ s\) of the stream's audio lost)");
  static const std::regex added(R"((\d+) (frames?|samples?) \([0-9.]+ s\) of audio decoded from)");
  std::int64_t total = 0;
  for (const auto& [re, sign] : {std::pair{&lost, 1}, std::pair{&added, -1}}) {
    for (auto it = std::sregex_iterator(err.begin(), err.end(), *re); it != std::sregex_iterator();
         ++it) {
      const std::int64_t n = std::stoll((*it)[1]);
      total += sign * ((*it)[2].str()[0] == 'f' ? n * samplesPerFrame : n);
    }
  }
  return total;
}

class HostDamageTest : public ScratchTest {};

// Streams of layers I, II and III, each CRC-protected, damaged at frame 10 in every way: the
// probe shows what the frame chain tells of it, the decode shows that and what the decoder did
// not give, with times and byte offsets, and its report accounts for the samples the decode
// falls short of the probe's duration. With --strict the decode fails and writes nothing.
TEST_F(HostDamageTest, EachDamageHasItsReportAndStrictFails) {
  const std::vector<std::string> bases = {mpadec_test::ConformancePath("l1-fl1.bit"),
                                          mpadec_test::FixturePath("l2-44k-crc-twolame.mp2"),
                                          mpadec_test::FixturePath("l3-44k-crc.mp3")};
  for (const std::string& base : bases) {
    Bytes s;
    ASSERT_TRUE(ReadFile(base, &s)) << base;
    host::FrameHeader h;
    const std::vector<Frame> f = Frames(s, &h);
    ASSERT_GT(f.size(), 14u) << base;
    const std::size_t k = 10;
    const std::uint32_t rate = h.sampleRate;
    const std::int64_t spf = h.samplesPerFrame;
    auto at = [&](std::size_t frame) {
      return Seconds(static_cast<std::int64_t>(frame) * spf, rate);
    };
    auto part = [&](std::size_t from, std::size_t to) {
      return Bytes(s.begin() + static_cast<std::ptrdiff_t>(from),
                   s.begin() + static_cast<std::ptrdiff_t>(to));
    };
    auto join = [](std::vector<Bytes> parts) {
      Bytes out;
      for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
      return out;
    };
    const std::string junkLine =
        " bytes that are no frame of the stream skipped (junk or a damaged frame)";

    struct Case {
      std::string what;
      Bytes file;
      std::string line;  // a line that probe and decode both show
      std::string chunk;
      std::string decodeLine;  // a line that only the decode shows, or ""
    };
    std::vector<Case> cases;
    {
      const std::size_t cut = f[k].offset + f[k].bytes / 2;
      cases.push_back({"truncated inside a frame", part(0, cut),
                       "at " + at(k) + " (byte " + std::to_string(f[k].offset) +
                           "): the stream ends inside a frame, " + std::to_string(f[k].bytes / 2) +
                           " bytes into it: the file may be truncated",
                       "4096", ""});
    }
    {
      // 500 bytes cut out of frame k: its header now spans into later frames; the chain goes
      // on at the first whole frame behind its end.
      const std::size_t from = f[k].offset + 100;
      const std::size_t to = from + 500;
      const std::size_t kEnd = f[k].offset + f[k].bytes;
      std::size_t j = k + 1;
      while (f[j].offset < to || f[j].offset - 500 < kEnd) ++j;
      cases.push_back({"500 bytes cut out", join({part(0, from), part(to, s.size())}),
                       "at " + at(k + 1) + " (byte " + std::to_string(kEnd) +
                           "): " + std::to_string(f[j].offset - 500 - kEnd) + junkLine,
                       "4096", ""});
    }
    {
      Bytes flipped = s;
      flipped[f[k].offset + 1] ^= 0x18;  // another MPEG version: another sample rate
      cases.push_back({"header bits flipped", flipped,
                       "at " + at(k) + " (byte " + std::to_string(f[k].offset) +
                           "): " + std::to_string(f[k].bytes) + junkLine,
                       "4096", ""});
    }
    {
      Bytes junk(700);
      std::uint32_t x = 12345;
      for (std::uint8_t& b : junk) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 24);
      }
      cases.push_back(
          {"junk inserted", join({part(0, f[k].offset), junk, part(f[k].offset, s.size())}),
           "at " + at(k) + " (byte " + std::to_string(f[k].offset) + "): 700" + junkLine, "4096",
           ""});
      cases.push_back(
          {"0xFF run inserted",
           join({part(0, f[k].offset), Bytes(1000, 0xFF), part(f[k].offset, s.size())}),
           "at " + at(k) + " (byte " + std::to_string(f[k].offset) + "): 1000" + junkLine, "4096",
           ""});
    }
    {
      // A wrong CRC word: the decoder drops exactly that frame. Chunks smaller than a frame
      // tell which one.
      Bytes flipped = s;
      flipped[f[k].offset + 4] ^= 0x01;
      cases.push_back({"CRC word flipped", flipped, "", "100",
                       "between " + at(k) + " and " + at(k + 1) + ": 1 frame (" +
                           Seconds(spf, rate) + ") of the stream's audio lost (not decoded)"});
    }

    for (const Case& c : cases) {
      SCOPED_TRACE(base + ": " + c.what);
      const std::string in = WriteFile("in.mp3", c.file);
      const RunResult probe = RunWithPlugin({"probe", "--json", in});
      ASSERT_EQ(probe.status, 0) << probe.err;
      const std::int64_t samples = JsonNumber(probe.out, "samples");
      EXPECT_NE(probe.out.find("\"damaged\": " + std::string(c.line.empty() ? "false" : "true")),
                std::string::npos)
          << probe.out;
      const RunResult text = RunWithPlugin({"probe", in});
      if (!c.line.empty()) {
        EXPECT_NE(text.out.find("\n  damage: " + c.line + "\n"), std::string::npos) << text.out;
      }

      const std::string out = Path("out.raw");
      const RunResult r = RunWithPlugin({"decode", in, "-o", out, "--raw", "--chunk", c.chunk});
      ASSERT_EQ(r.status, 0) << r.err;
      const std::string prefix = "mpadec-host: " + in + ": damage: ";
      for (const std::string& line : {c.line, c.decodeLine}) {
        if (line.empty()) continue;
        EXPECT_NE(r.err.find(prefix + line + "\n"), std::string::npos) << r.err;
      }
      EXPECT_NE(r.out.find("; the output is damaged ("), std::string::npos) << r.out;
      Bytes pcm;
      ASSERT_TRUE(ReadFile(out, &pcm));
      const auto written = static_cast<std::int64_t>(pcm.size() / (2 * h.channels));
      // What the damage cost, by the report: the chain's length less what was written.
      EXPECT_EQ(samples - ReportedLoss(r.err, spf), written) << r.err;
      std::remove(out.c_str());

      const RunResult strict =
          RunWithPlugin({"decode", in, "-o", out, "--raw", "--chunk", c.chunk, "--strict"});
      EXPECT_EQ(strict.status, 2);
      EXPECT_EQ(strict.out, "");
      EXPECT_NE(strict.err.find(prefix), std::string::npos) << strict.err;
      EXPECT_NE(strict.err.find("mpadec-host: " + in +
                                ": the stream is damaged (--strict): nothing written\n"),
                std::string::npos)
          << strict.err;
      EXPECT_EQ(Listing(), std::vector<std::string>{"in.mp3"});
    }
  }
}

// A decode in parallel segments or of a range reports the damage it meets too, and a range
// that leaves the damage out reports none.
TEST_F(HostDamageTest, RangesAndParallelDecodesReportTheirDamage) {
  Bytes s;
  ASSERT_TRUE(ReadFile(mpadec_test::FixturePath("l2-44k-crc-twolame.mp2"), &s));
  host::FrameHeader h;
  const std::vector<Frame> f = Frames(s, &h);
  Bytes damaged = s;
  damaged[f[20].offset + 4] ^= 0x01;  // frame 20 (0.522 s) fails its CRC
  const std::string in = WriteFile("in.mp2", damaged);
  const std::string out = Path("out.wav");
  const struct {
    std::vector<std::string> options;
    bool damage;
  } cases[] = {
      {{"-j", "3"}, true},
      {{"--start", "0.3"}, true},
      {{"--start", "0.1", "--end", "0.4"}, false},
      {{"--start", "0.1", "--end", "0.4", "--strict"}, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"decode", in, "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    SCOPED_TRACE(c.options.front() + " " + c.options.back());
    const RunResult r = RunWithPlugin(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find("1 frame (0.026 s) of the stream's audio lost") != std::string::npos,
              c.damage)
        << r.err;
    EXPECT_EQ(r.out.find("the output is damaged (1 place)") != std::string::npos, c.damage);
  }
  // In a batch the damage lines come before the file's summary or error.
  const std::string other = WriteFile("other.mp2", s);
  const RunResult batch = RunWithPlugin({"decode", in, other, "-d", Path("dir"), "--strict"});
  EXPECT_EQ(batch.status, 2);
  EXPECT_NE(batch.err.find("lost (not decoded)\nmpadec-host: " + in +
                           ": the stream is damaged (--strict): nothing written\n"),
            std::string::npos)
      << batch.err;
  EXPECT_NE(batch.out.find("decoded " + other), std::string::npos) << batch.out;
}

// Every stream's duration by probe is exactly the length that its decode writes, with the same
// options: whole, without gapless trimming, and for ranges. Sound streams decode without a
// finding of the decoder's, and what probe shows of their chain the decode shows too.
TEST_F(HostDamageTest, ProbeDurationIsTheDecodesLength) {
  std::vector<std::string> streams;
  for (const std::string& dir :
       {std::filesystem::path(mpadec_test::FixturePath("x")).parent_path().string(),
        std::filesystem::path(HostFixturePath("x")).parent_path().string(),
        std::filesystem::path(mpadec_test::ConformancePath("x")).parent_path().string()}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".mp2" || ext == ".mp3" || ext == ".bit" || ext == ".wav") {
        streams.push_back(entry.path().string());
      }
    }
  }
  ASSERT_GT(streams.size(), 60u);
  const std::vector<std::vector<std::string>> optionSets = {{},
                                                            {"--no-gapless"},
                                                            {"--start", "0.3", "--end", "0.8"},
                                                            {"--start", "0.25", "--no-gapless"}};
  for (const std::string& stream : streams) {
    for (const auto& options : optionSets) {
      std::string joined = stream;
      for (const std::string& o : options) joined += " " + o;
      SCOPED_TRACE(joined);
      std::vector<std::string> probeArgs = {"probe", "--json", stream};
      probeArgs.insert(probeArgs.end(), options.begin(), options.end());
      const RunResult probe = RunWithPlugin(probeArgs);
      const std::string out = Path("out.raw");
      std::vector<std::string> decodeArgs = {"decode", stream, "-o", out, "--raw"};
      decodeArgs.insert(decodeArgs.end(), options.begin(), options.end());
      const RunResult r = RunWithPlugin(decodeArgs);
      if (probe.status != 0) {  // no MPEG audio in an illegal stream
        EXPECT_EQ(r.status, 2);
        continue;
      }
      const std::int64_t samples = JsonNumber(probe.out, "samples");
      if (r.status != 0) {  // a start behind the end
        EXPECT_NE(r.err.find("cannot start at"), std::string::npos) << r.err;
        EXPECT_EQ(samples, 0);
        continue;
      }
      EXPECT_EQ(r.err.find("lost (not decoded)"), std::string::npos) << r.err;
      EXPECT_EQ(r.err.find("of audio decoded from"), std::string::npos) << r.err;
      if (options.empty()) {
        // The whole decode shows what probe shows, line for line.
        const RunResult text = RunWithPlugin({"probe", stream});
        std::string shown;
        for (std::size_t at = text.out.find("\n  damage: "); at != std::string::npos;
             at = text.out.find("\n  damage: ", at + 1)) {
          const std::size_t from = at + 11;
          shown += "mpadec-host: " + stream +
                   ": damage: " + text.out.substr(from, text.out.find('\n', from) - from) + "\n";
        }
        EXPECT_EQ(r.err.substr(0, shown.size()), shown);
        EXPECT_EQ(r.err.find("damage:", shown.size()), std::string::npos) << r.err;
      }
      if (r.err.find("the PCM format changes") != std::string::npos) continue;  // mono, stereo
      Bytes pcm;
      ASSERT_TRUE(ReadFile(out, &pcm));
      EXPECT_EQ(static_cast<std::int64_t>(pcm.size()) / (2 * JsonNumber(probe.out, "channels")),
                samples);
      std::remove(out.c_str());
    }
  }
}

// A layer III stream cut out of another at a frame boundary starts with frames whose main data
// lies before it: they give no PCM, which the chain predicts. No damage; probe notes it.
TEST_F(HostDamageTest, LayerThreeCutAtAFrameBoundaryIsNoDamage) {
  Bytes s;
  ASSERT_TRUE(ReadFile(mpadec_test::FixturePath("l3-44k-cbr128.mp3"), &s));
  host::FrameHeader h;
  const std::vector<Frame> f = Frames(s, &h);
  const std::string in =
      WriteFile("cut.mp3", Bytes(s.begin() + static_cast<std::ptrdiff_t>(f[10].offset), s.end()));
  const RunResult probe = RunWithPlugin({"probe", in});
  EXPECT_NE(probe.out.find("\n  the first frame gives no audio: its main data begins before the "
                           "stream (as in a stream cut out of another; no damage)\n"),
            std::string::npos)
      << probe.out;
  EXPECT_EQ(probe.out.find("damage:"), std::string::npos) << probe.out;
  const std::int64_t frames = static_cast<std::int64_t>(f.size()) - 10;
  EXPECT_NE(probe.out.find(", " + std::to_string((frames - 1) * 1152) + " samples, "),
            std::string::npos)
      << probe.out;
  const RunResult r = RunWithPlugin({"decode", in, "-o", Path("out.raw"), "--raw", "--strict"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  Bytes pcm;
  ASSERT_TRUE(ReadFile(Path("out.raw"), &pcm));
  EXPECT_EQ(static_cast<std::int64_t>(pcm.size()), (frames - 1) * 1152 * 4);
}

// However much junk a stream holds, the list of findings stays bounded and says that it stops.
TEST(HostDamageUnitTest, FindingsStopAtTheirLimit) {
  host::FrameChain chain;
  chain.layer = 2;
  chain.sampleRate = 44100;
  chain.samplesPerFrame = 1152;
  for (std::size_t i = 0; i < host::kMaxDamageEvents + 5; ++i) {
    host::ChainFrame frame;
    frame.offset = static_cast<std::int64_t>(i) * 101;  // 1 byte of junk behind each frame
    frame.bytes = 100;
    frame.pcmStart = chain.pcmBytes;
    frame.pcmBytes = 4608;
    chain.pcmBytes += frame.pcmBytes;
    chain.frames.push_back(frame);
  }
  const std::int64_t end = chain.endOf(chain.frames.size() - 1);
  const auto found = host::chainDamage(chain, 0, end, std::nullopt);
  ASSERT_EQ(found.size(), host::kMaxDamageEvents + 1);
  EXPECT_EQ(found[0].offset, 100);
  EXPECT_EQ(found[0].bytes, 1);
  EXPECT_EQ(found.back().kind, host::DamageKind::kMore);
  const auto merged = host::mergeDamage(found, found);
  EXPECT_EQ(merged.size(), 2 * host::kMaxDamageEvents + 1);
  EXPECT_EQ(merged.back().kind, host::DamageKind::kMore);
  const auto lines = host::damageLines(merged);
  EXPECT_EQ(lines.size(), host::kDamageLinesShown + 1);
  EXPECT_EQ(lines.back(), "and " + std::to_string(merged.size() - host::kDamageLinesShown) +
                              " more damaged places");
}

TEST(HostDamageUnitTest, TimesFromAMinuteOnAlsoShowTheClock) {
  EXPECT_EQ(host::timeText(0), "0.000 s");
  EXPECT_EQ(host::timeText(59.9994), "59.999 s");
  EXPECT_EQ(host::timeText(75.25), "75.250 s (0:01:15.250)");
  EXPECT_EQ(host::timeText(3723.5), "3723.500 s (1:02:03.500)");
}

}  // namespace
}  // namespace host_test
