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

std::vector<std::int16_t> Samples(const Bytes& pcm) { return mpadec_test::PcmFromBytes(pcm); }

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
       "artist \"Caf\xC3\xA9\", with a picture\n"},
      {"id3v24-footer.mp3",
       "  ID3v2.4.0 tag at byte 0, 58 bytes with footer, title \"Gr\xC3\xBC\xC3\x9F"
       "e\", "
       "artist \"\xC3\x85se\"\n"},
      {"id3v22-then-v24.mp3",
       "  ID3v2.2.0 tag at byte 0, 43 bytes, title \"First tag\"\n"
       "  ID3v2.4.0 tag at byte 43, 32 bytes, artist \"Second tag\"\n"},
      {"ape-id3v1-end.mp3",
       "  APEv2 tag at the end, 938 bytes with header, title \"Tail tags\"\n"
       "  ID3v1 tag at the end, title \"Tail tags\", artist \"mpadec\", year \"2026\"\n"},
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
    EXPECT_EQ(probe.out, in +
                             ": MPEG-1 layer III, 44100 Hz, joint stereo, 128 kbit/s (MP3 File "
                             "Decoder)\n" +
                             c.lines + "  duration 0.549 s, 24192 samples, 21 frames\n");
    EXPECT_TRUE(DecodeRaw(in) == bare);
    // Chunks that end inside a tag, and single bytes.
    EXPECT_TRUE(DecodeRaw(in, {"--chunk", "7"}) == bare);
  }
}

// Bytes in front of the stream that are no tag: two 0xFF bytes (detection tries that sync
// word alone and finds nothing), random bytes up to 64 KiB (which often hold a header that
// detection takes for the stream). Probing then takes the first run of frame headers that
// detection confirms, and the stream, from there, decodes to the bare stream's PCM. Random
// bytes alone still hold no MPEG audio.
TEST_F(HostFilesTest, JunkInFrontOfTheStreamIsPassedOver) {
  Bytes stream;
  ASSERT_TRUE(ReadFile(HostFixturePath("bare.mp3"), &stream));
  const Bytes bare = DecodeRaw(HostFixturePath("bare.mp3"));
  std::uint32_t seed = 2024;
  const auto random = [&seed](std::size_t n) {
    Bytes bytes(n);
    for (std::uint8_t& b : bytes)
      b = static_cast<std::uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
    return bytes;
  };
  for (const Bytes& prefix :
       {Bytes{0xFF, 0xFF}, random(256), random(4096), random(16384), random(65536)}) {
    SCOPED_TRACE(std::to_string(prefix.size()) + " bytes in front");
    Bytes file = prefix;
    file.insert(file.end(), stream.begin(), stream.end());
    const std::string in = WriteFile("prefixed.mp3", file);
    EXPECT_TRUE(DecodeRaw(in) == bare);
  }
  for (int i = 0; i < 5; ++i) {
    const RunResult r = RunWithPlugin(
        {"decode", WriteFile("random.bin", random(100000)), "-o", Path("random.wav")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("no MPEG audio found"), std::string::npos) << r.err;
  }
}

TEST_F(HostFilesTest, ProbeJsonDescribesTagsAndTheInformationFrame) {
  const std::string apic = HostFixturePath("id3v23-apic.mp3");
  const std::string riff = HostFixturePath("riff-mp3.wav");
  const std::string vbr = HostFixturePath("lame-vbr-44k.mp3");
  const RunResult r = RunWithPlugin({"probe", "--json", apic, riff, vbr});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(
      r.out.find("\"decoder\": \"MP3 File Decoder\", \"tags\": [{\"type\": \"ID3v2\", "
                 "\"version\": \"2.3.0\", \"offset\": 0, \"size\": 2136, \"footer\": false, "
                 "\"truncated\": false, \"title\": \"F\xC3\xB6hn \xE2\x80\x93 "
                 "\xF0\x9F\x8E\xB5\", \"artist\": \"Caf\xC3\xA9\", \"picture\": true}], "
                 "\"streamOffset\": 2136, \"streamSize\": 8777, \"replayGain\": null, "
                 "\"picture\": true, \"duration\": {\"samples\": 24192, \"seconds\": 0.548571}, "
                 "\"frames\": 21, \"framesWithoutMainData\": 0, \"damaged\": false, "
                 "\"damage\": []}"),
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

// ReplayGain from the LAME tag: the track gain LAME computed and the peak it measured, which is
// the decoded PCM's largest sample. An ID3v2 tag's ReplayGain, written later by a tagger, comes
// first.
TEST_F(HostFilesTest, ProbeShowsReplayGainFromTheLameTagOrATagInFront) {
  const std::string lame = HostFixturePath("lame-replaygain.mp3");
  const RunResult r = RunWithPlugin({"probe", lame});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("\n  ReplayGain (LAME tag): track -9.10 dB, peak 0.478519\n"),
            std::string::npos)
      << r.out;
  const RunResult json = RunWithPlugin({"probe", "--json", lame});
  EXPECT_NE(json.out.find("\"replayGain\": {\"from\": \"LAME\", \"trackGain\": -9.10, "
                          "\"trackPeak\": 0.478519}, \"picture\": false"),
            std::string::npos)
      << json.out;
  int peak = 0;
  for (const std::int16_t v : Samples(DecodeRaw(lame, {"--no-gapless"}))) {
    peak = std::max(peak, std::abs(static_cast<int>(v)));
  }
  EXPECT_NEAR(peak / 32768.0, 0.478519, 1.0 / 32768);

  Bytes stream;
  ASSERT_TRUE(ReadFile(lame, &stream));
  const std::string value = std::string("\x03REPLAYGAIN_TRACK_GAIN") + '\0' + "-8.25 dB";
  const std::string frame =
      std::string("TXXX\0\0\0", 7) + static_cast<char>(value.size()) + std::string(2, '\0') + value;
  const std::string header = std::string("ID3\x04\0\0\0\0\0", 9) + static_cast<char>(frame.size());
  Bytes tagged(header.begin(), header.end());
  tagged.insert(tagged.end(), frame.begin(), frame.end());
  tagged.insert(tagged.end(), stream.begin(), stream.end());
  const std::string in = WriteFile("tagged.mp3", tagged);
  const RunResult both = RunWithPlugin({"probe", in});
  EXPECT_NE(both.out.find("\n  ReplayGain (ID3v2): track -8.25 dB\n"), std::string::npos)
      << both.out;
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

// `file` with the frame count of its Xing header (at byte `xing`) replaced, and the LAME tag's
// CRC made to match again, so that the tag's delay and padding still count.
Bytes WithXingFrameCount(Bytes file, std::size_t xing, std::uint32_t frames) {
  for (int i = 0; i < 4; ++i)
    file[xing + 8 + i] = static_cast<std::uint8_t>(frames >> (24 - 8 * i));
  const std::size_t lame = static_cast<std::size_t>(
      std::search(file.begin(), file.end(), std::begin("LAME"), std::end("LAME") - 1) -
      file.begin());
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < lame + 34; ++i) {
    crc ^= file[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  file[lame + 34] = static_cast<std::uint8_t>(crc >> 8);
  file[lame + 35] = static_cast<std::uint8_t>(crc);
  return file;
}

// A Xing frame count that cannot be true of the file (none, or far too few or too many frames
// for its bytes) is not believed: the frames that are there count instead, so the whole decode,
// a seek and every time stamp come out as with the true count.
TEST_F(HostFilesTest, BogusXingFrameCountChangesNeitherPcmNorTimeStamps) {
  Bytes original;
  ASSERT_TRUE(ReadFile(HostFixturePath("seek-vbr.mp3"), &original));
  const std::size_t xing = 4 + 17;  // mono MPEG-1: 17 bytes of side info
  ASSERT_EQ(std::string(original.begin() + xing, original.begin() + xing + 4), "Xing");
  ASSERT_EQ(original[xing + 7] & 1, 1) << "the header carries a frame count";

  const auto decode = [&](const std::string& in, std::vector<std::string> options) {
    const std::string log = Path("log-" + std::to_string(runs_ + 1) + ".csv");
    options.insert(options.end(), {"--log", log});
    Bytes pcm = DecodeRaw(in, options);
    Bytes stamps;
    EXPECT_TRUE(ReadFile(log, &stamps)) << log;
    pcm.insert(pcm.end(), stamps.begin(), stamps.end());
    return pcm;
  };
  // The helper itself: the fixture's own count gives the fixture's bytes.
  ASSERT_TRUE(WithXingFrameCount(original, xing, 231) == original);
  const std::string intact = HostFixturePath("seek-vbr.mp3");
  const std::vector<std::vector<std::string>> runs = {{}, {"--start", "2.5"}, {"--start", "5"}};
  for (const std::uint32_t frames : {0u, 3u, 100000u}) {
    SCOPED_TRACE(frames);
    const std::string bogus = WriteFile("bogus-" + std::to_string(frames) + ".mp3",
                                        WithXingFrameCount(original, xing, frames));
    for (const auto& options : runs) {
      EXPECT_TRUE(decode(bogus, options) == decode(intact, options))
          << (options.empty() ? "whole" : "from " + options[1]);
    }
  }
}

}  // namespace
}  // namespace host_test
