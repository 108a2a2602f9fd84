// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec-host with files as they come in the wild: tags in front and at the end, a RIFF/WAVE
// wrapper, LAME's information frame with encoder delay and padding, and seeking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "test_data.h"

namespace host_test {
namespace {

using mpadec_test::Bytes;
using mpadec_test::FixturePath;
using mpadec_test::ReadFile;

constexpr std::int64_t kUnitsPerSecond = 10000000;

// Offsets of the frames of a layer III stream that starts with a frame and holds nothing else,
// found by walking the headers (MPEG-1, 2 and 2.5; no free format).
std::vector<std::size_t> Layer3Frames(const Bytes& s) {
  // kbit/s by bit-rate index, for MPEG-1 and for MPEG-2 and 2.5.
  static const int kKbps[2][16] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  static const int kRates[4] = {44100, 48000, 32000, 0};
  std::vector<std::size_t> frames;
  std::size_t at = 0;
  while (at + 4 <= s.size()) {
    if (s[at] != 0xFF || (s[at + 1] & 0xE6) != 0xE2) {
      ADD_FAILURE() << "no layer III header at byte " << at;
      return {};
    }
    const int version = (s[at + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int lsf = version == 3 ? 0 : 1;
    const long kbps = kKbps[lsf][s[at + 2] >> 4];
    const long rate = kRates[(s[at + 2] >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const long padding = (s[at + 2] >> 1) & 1;
    if (kbps == 0 || rate == 0) {
      ADD_FAILURE() << "free format or a reserved rate at byte " << at;
      return {};
    }
    frames.push_back(at);
    at += static_cast<std::size_t>((lsf ? 72 : 144) * kbps * 1000 / rate + padding);
  }
  EXPECT_EQ(at, s.size()) << "the last frame is cut short";
  return frames;
}

std::vector<std::int16_t> Samples(const Bytes& pcm) { return mpadec_test::PcmFromBytes(pcm); }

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

class HostFilesTest : public ScratchTest {
 protected:
  // Decodes `in` to raw PCM with `options` and returns the PCM.
  Bytes DecodeRaw(const std::string& in, const std::vector<std::string>& options = {},
                  std::string* out = nullptr) {
    const std::string raw = Path("out-" + std::to_string(++runs_) + ".raw");
    std::vector<std::string> args = {"decode", in, "-o", raw, "--raw"};
    args.insert(args.end(), options.begin(), options.end());
    const RunResult r = RunWithPlugin(args);
    EXPECT_EQ(r.status, 0) << in << ": " << r.err;
    if (out != nullptr) *out = r.out;
    Bytes pcm;
    EXPECT_TRUE(ReadFile(raw, &pcm)) << raw;
    return pcm;
  }

  int runs_ = 0;
};

// Every wrapped or tagged file probes as the stream inside it, reports what is around it, and
// decodes to exactly the bare stream's PCM: nothing of a tag reaches the decoder. Fed whole to
// the plug-in, the UTF-16 title alone is detected as 32000 Hz layer I, the JPEG's FF E0 is no
// header at all, and the APE tag's binary item would decode as one more frame.
TEST_F(HostFilesTest, TaggedAndWrappedFilesDecodeLikeTheBareStream) {
  const struct {
    const char* file;
    std::string lines;  // what probe says beyond the stream's own line
  } cases[] = {
      {"id3v23-utf16-title.mp3", "  ID3v2.3.0 tag at byte 0, 27 bytes, title \"Hi\"\n"},
      {"id3v23-apic.mp3",
       "  ID3v2.3.0 tag at byte 0, 2136 bytes, title \"F\xC3\xB6hn \xE2\x80\x93 "
       "\xF0\x9F\x8E\xB5\", "
       "artist \"Caf\xC3\xA9\"\n"},
      {"id3v24-footer.mp3",
       "  ID3v2.4.0 tag at byte 0, 58 bytes with footer, title \"Gr\xC3\xBC\xC3\x9F"
       "e\", "
       "artist \"\xC3\x85se\"\n"},
      {"id3v22-then-v24.mp3",
       "  ID3v2.2.0 tag at byte 0, 43 bytes, title \"First tag\"\n"
       "  ID3v2.4.0 tag at byte 43, 32 bytes, artist \"Second tag\"\n"},
      {"ape-id3v1-end.mp3",
       "  APEv2 tag at the end, 938 bytes with header\n  ID3v1 tag at the end\n"},
      {"riff-mp3.wav",
       "  RIFF/WAVE file, format tag 0x0055: the stream is its data chunk, bytes 104 to 8881\n"},
  };
  const Bytes bare = DecodeRaw(HostFixturePath("bare.mp3"));
  Bytes bareStream;
  ASSERT_TRUE(ReadFile(HostFixturePath("bare.mp3"), &bareStream));
  ASSERT_EQ(bare.size(), Layer3Frames(bareStream).size() * 1152 * 2 * 2);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = HostFixturePath(c.file);
    const RunResult probe = RunWithPlugin({"probe", in});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(
        probe.out,
        in + ": MPEG-1 layer III, 44100 Hz, stereo, 128 kbit/s (MP3 File Decoder)\n" + c.lines);
    EXPECT_TRUE(DecodeRaw(in) == bare);
    // Chunks that end inside a tag, and single bytes.
    EXPECT_TRUE(DecodeRaw(in, {"--chunk", "7"}) == bare);
  }
}

TEST_F(HostFilesTest, ProbeJsonDescribesTagsAndTheInformationFrame) {
  const std::string apic = HostFixturePath("id3v23-apic.mp3");
  const std::string riff = HostFixturePath("riff-mp3.wav");
  const std::string vbr = HostFixturePath("lame-vbr-44k.mp3");
  const RunResult r = RunWithPlugin({"probe", "--json", apic, riff, vbr});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\"decoder\": \"MP3 File Decoder\", \"tags\": [{\"type\": \"ID3v2\", "
                       "\"version\": \"2.3.0\", \"offset\": 0, \"size\": 2136, \"footer\": false, "
                       "\"truncated\": false, \"title\": \"F\xC3\xB6hn \xE2\x80\x93 "
                       "\xF0\x9F\x8E\xB5\", \"artist\": \"Caf\xC3\xA9\"}], \"streamOffset\": 2136, "
                       "\"streamSize\": 8777}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"riff\": {\"formatTag\": 85, \"dataOffset\": 104, \"dataSize\": 8777}"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"infoFrame\": {\"type\": \"Xing\", \"frames\": 24, \"bytes\": 6934, "
                       "\"averageBitRate\": "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"tableOfContents\": true, \"encoder\": \"LAME3.100\", \"encoderDelay\": "
                       "576, \"padding\": 612}"),
            std::string::npos)
      << r.out;
}

// LAME's Xing frame decodes to a frame of silence, which the host drops: without gapless
// trimming the PCM is that of the stream with the frame cut off. With it (the default) the
// encoder delay plus the decoder's 529 samples go from the start and the padding less 529 from
// the end, which leaves exactly the source signal's length, lined up with it: the
// cross-correlation peaks at lag 0. The numbers are read from the file independently of the
// host, and the encoder's own bookkeeping (frames = delay + source + padding) is checked first.
TEST_F(HostFilesTest, GaplessDecodeHasTheSourceLengthAndAlignment) {
  const struct {
    const char* file;
    const char* source;
    std::string describe;
    std::size_t samplesPerFrame;
  } cases[] = {
      {"lame-vbr-44k.mp3", "gapless-44k-source.pcm", "MPEG-1 layer III, 44100 Hz, mono, VBR, ",
       1152},
      {"lame-vbr-22k.mp3", "gapless-22k-source.pcm", "MPEG-2 layer III, 22050 Hz, mono, VBR, ",
       576},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = HostFixturePath(c.file);
    Bytes stream;
    Bytes sourceBytes;
    ASSERT_TRUE(ReadFile(in, &stream));
    ASSERT_TRUE(ReadFile(HostFixturePath(c.source), &sourceBytes));
    const std::vector<std::size_t> frames = Layer3Frames(stream);
    ASSERT_GT(frames.size(), 10u);
    const std::size_t audioFrames = frames.size() - 1;
    const Bytes firstFrame(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(frames[1]));
    const char lameId[] = "LAME";
    const auto lame = std::search(firstFrame.begin(), firstFrame.end(), lameId, lameId + 4);
    ASSERT_NE(lame, firstFrame.end());
    const std::uint8_t* d = &*lame + 21;
    const std::size_t delay = (d[0] << 4) | (d[1] >> 4);
    const std::size_t padding = ((d[1] & 0x0F) << 8) | d[2];
    const std::vector<std::int16_t> source = Samples(sourceBytes);
    ASSERT_EQ(audioFrames * c.samplesPerFrame, delay + source.size() + padding);

    const RunResult probe = RunWithPlugin({"probe", in});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_NE(probe.out.find(in + ": " + c.describe), std::string::npos) << probe.out;
    EXPECT_NE(probe.out.find("  Xing frame: " + std::to_string(audioFrames) + " frames, "),
              std::string::npos)
        << probe.out;
    EXPECT_NE(probe.out.find("delay " + std::to_string(delay) + ", padding " +
                             std::to_string(padding) + " samples"),
              std::string::npos)
        << probe.out;

    // Without trimming: every audio frame, none of the information frame.
    const Bytes whole = DecodeRaw(in, {"--no-gapless"});
    EXPECT_EQ(whole.size(), audioFrames * c.samplesPerFrame * 2);
    const Bytes cut(stream.begin() + static_cast<std::ptrdiff_t>(frames[1]), stream.end());
    EXPECT_TRUE(DecodeRaw(WriteFile("cut.mp3", cut)) == whole);

    std::string summary;
    const Bytes gapless = DecodeRaw(in, {}, &summary);
    ASSERT_EQ(gapless.size(), sourceBytes.size());
    const std::size_t start = (delay + 529) * 2;
    EXPECT_TRUE(Bytes(whole.begin() + static_cast<std::ptrdiff_t>(start),
                      whole.begin() + static_cast<std::ptrdiff_t>(start + gapless.size())) ==
                gapless);
    EXPECT_TRUE(DecodeRaw(in, {"--gapless", "--chunk", "100"}) == gapless);

    const std::vector<std::int16_t> decoded = Samples(gapless);
    auto correlation = [&](int lag) {
      double sum = 0, a = 0, b = 0;
      for (std::size_t i = 0; i < source.size(); ++i) {
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(i) + lag;
        if (j < 0 || j >= static_cast<std::ptrdiff_t>(decoded.size())) continue;
        const double x = source[i];
        const double y = decoded[static_cast<std::size_t>(j)];
        sum += x * y, a += x * x, b += y * y;
      }
      return sum / std::sqrt(a * b);
    };
    int best = -1000;
    double bestValue = -2;
    for (int lag = -600; lag <= 600; ++lag) {
      const double value = correlation(lag);
      if (value > bestValue) best = lag, bestValue = value;
    }
    EXPECT_EQ(best, 0);
    EXPECT_GT(bestValue, 0.9);
  }
}

// An information frame without a LAME tag tells no delay or padding: its silent frame is
// dropped, nothing else.
TEST_F(HostFilesTest, WithoutALameTagOnlyTheInformationFrameIsDropped) {
  Bytes stream;
  ASSERT_TRUE(ReadFile(HostFixturePath("lame-vbr-44k.mp3"), &stream));
  const std::vector<std::size_t> frames = Layer3Frames(stream);
  ASSERT_GT(frames.size(), 1u);
  const char lameId[] = "LAME";
  const auto lame = std::search(
      stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(frames[1]), lameId, lameId + 4);
  ASSERT_NE(lame, stream.begin() + static_cast<std::ptrdiff_t>(frames[1]));
  std::memcpy(&*lame, "XXXX", 4);
  const std::string in = WriteFile("no-lame-tag.mp3", stream);

  const RunResult probe = RunWithPlugin({"probe", in});
  EXPECT_NE(probe.out.find("  Xing frame: " + std::to_string(frames.size() - 1) +
                           " frames, 0.627 s, table of contents\n"),
            std::string::npos)
      << probe.out;
  const Bytes gapless = DecodeRaw(in);
  EXPECT_EQ(gapless.size(), (frames.size() - 1) * 1152 * 2);
  EXPECT_TRUE(DecodeRaw(in, {"--no-gapless"}) == gapless);
}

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

// The seconds of sample `s` at `rate`, as text that names exactly that sample.
std::string SecondsOfSample(std::int64_t s, std::uint32_t rate) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.7f", static_cast<double>(s) / rate);
  return text;
}

// --start T gives the whole decode's samples from round(T x rate) on, --end T those before it,
// --start with --length the stretch between, byte for byte, with gapless trimming (on the
// timeline behind the encoder delay) and without it: at the first sample, inside the first
// frame, just before a frame boundary, in the middle, in the last frame and at the last
// sample. The log's first time stamp is the start. A start at or behind the end fails with
// exit status 2 and leaves no output.
TEST_F(HostFilesTest, StartAndEndGiveTheWholeDecodesSamplesExactly) {
  int cases = 0;
  for (const RangeStream& stream : RangeStreams()) {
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
        const std::int64_t to = std::min(n, s + frame + 7);
        EXPECT_TRUE(DecodeRaw(stream.path, {gapless, "--start", t, "--length",
                                            SecondsOfSample(to - s, rate)}) == slice(s, to));
        cases += 3;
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

// Decoded on several threads, one decoder instance per segment, the output has the bytes of the
// one-thread decode: WAV and raw, with and without gapless trimming, with a start and an end.
TEST_F(HostFilesTest, ParallelDecodeGivesTheOneThreadBytes) {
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

}  // namespace
}  // namespace host_test
