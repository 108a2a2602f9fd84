// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec-host driving the real plug-in: probing, decoding to WAV and raw PCM, chunking, time
// stamps and the sample log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

std::uint32_t U32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
std::uint32_t U16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::string Tag(const Bytes& b, std::size_t at) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), 4);
}

// Checks that `file` is a canonical 44-byte-header PCM WAV file of the given format, and
// returns its PCM.
Bytes CheckWav(const Bytes& file, std::uint32_t rate, std::uint32_t channels) {
  EXPECT_GE(file.size(), 44u);
  if (file.size() < 44) return {};
  EXPECT_EQ(Tag(file, 0), "RIFF");
  EXPECT_EQ(U32(file, 4), file.size() - 8);
  EXPECT_EQ(Tag(file, 8), "WAVE");
  EXPECT_EQ(Tag(file, 12), "fmt ");
  EXPECT_EQ(U32(file, 16), 16u);
  EXPECT_EQ(U16(file, 20), 1u);  // PCM
  EXPECT_EQ(U16(file, 22), channels);
  EXPECT_EQ(U32(file, 24), rate);
  EXPECT_EQ(U32(file, 28), rate * channels * 2);
  EXPECT_EQ(U16(file, 32), channels * 2);
  EXPECT_EQ(U16(file, 34), 16u);
  EXPECT_EQ(Tag(file, 36), "data");
  const std::uint32_t dataSize = U32(file, 40);
  EXPECT_EQ(dataSize, file.size() - 44);
  return Bytes(file.begin() + 44, file.end());
}

struct LogLine {
  std::int64_t timeStamp;
  std::int64_t duration;
  std::int64_t bytes;
};

std::vector<LogLine> ReadLog(const std::string& path) {
  Bytes bytes;
  EXPECT_TRUE(ReadFile(path, &bytes)) << path;
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "timestamp,duration,bytes");
  std::vector<LogLine> lines;
  while (std::getline(in, line)) {
    LogLine entry{};
    char comma1 = 0, comma2 = 0;
    std::istringstream fields(line);
    fields >> entry.timeStamp >> comma1 >> entry.duration >> comma2 >> entry.bytes;
    EXPECT_TRUE(fields && comma1 == ',' && comma2 == ',') << line;
    lines.push_back(entry);
  }
  return lines;
}

class HostDecodeTest : public ScratchTest {};

TEST_F(HostDecodeTest, InfoListsTheThreeDecodersInTableOrder) {
  const RunResult r = RunWithPlugin({"info"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::size_t mp1 = r.out.find("\"MP1A\"  3, 3   0         MP1A File Decoder\n");
  const std::size_t mp2 = r.out.find("\"MP2A\"  3, 3   0         MP2A File Decoder\n");
  const std::size_t mp3 = r.out.find("\"MP3 \"  3, 3   0         MP3 File Decoder\n");
  ASSERT_NE(mp1, std::string::npos) << r.out;
  ASSERT_NE(mp2, std::string::npos) << r.out;
  ASSERT_NE(mp3, std::string::npos) << r.out;
  EXPECT_LT(mp1, mp2);
  EXPECT_LT(mp2, mp3);
  EXPECT_NE(r.out.find("3 decoders, then the all-zero row"), std::string::npos) << r.out;
}

TEST_F(HostDecodeTest, ProbeReportsLayerRateChannelsAndBitRate) {
  struct Case {
    std::string path;
    std::string text;
  };
  const Case cases[] = {
      {SamplePath(), "MPEG-1 layer III, 44100 Hz, joint stereo, 128 kbit/s (MP3 File Decoder)"},
      {FixturePath("l3-8k-mono.mp3"),
       "MPEG-2.5 layer III, 8000 Hz, mono, 16 kbit/s (MP3 File Decoder)"},
      {FixturePath("l2-24k-lsf-twolame.mp2"), "MPEG-2 layer II, 24000 Hz, joint stereo"},
      {FixturePath("l2-44k-free-twolame.mp2"), "MPEG-1 layer II, 44100 Hz, stereo"},
      {FixturePath("l3-32k-dual.mp3"), "MPEG-1 layer III, 32000 Hz, dual channel, 128 kbit/s"},
  };
  for (const Case& c : cases) {
    const RunResult r = RunWithPlugin({"probe", c.path});
    EXPECT_EQ(r.status, 0) << c.path << ": " << r.err;
    EXPECT_EQ(r.out.rfind(c.path + ": " + c.text, 0), 0u) << r.out;
    // The JSON names the channel mode as the text does.
    const std::string mode = c.text.substr(c.text.find("Hz, ") + 4);
    const RunResult json = RunWithPlugin({"probe", "--json", c.path});
    EXPECT_NE(json.out.find("\"channelMode\": \"" + mode.substr(0, mode.find(',')) + "\""),
              std::string::npos)
        << json.out;
  }
}

TEST_F(HostDecodeTest, ProbeJsonHasOneObjectPerFileAndReportsFailuresToo) {
  const std::string missing = "no-such-directory/missing.mp3";
  const RunResult r = RunWithPlugin({"probe", "--json", SamplePath(), missing});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(
      r.out,
      "[\n  {\"file\": \"" + SamplePath() +
          "\", \"fourcc\": \"MP3 \", \"layer\": 3, \"version\": \"MPEG-1\", "
          "\"sampleRate\": 44100, \"channels\": 2, \"channelMode\": \"joint stereo\", "
          "\"bitsPerSample\": 16, "
          "\"bytesPerSecond\": 176400, \"bitRate\": 128000, \"decoder\": \"MP3 File "
          "Decoder\", \"infoFrame\": {\"type\": \"Info\", \"frames\": 116, \"bytes\": "
          "48900, \"tableOfContents\": true, \"encoder\": \"LAME3.100\", "
          "\"encoderDelay\": 576, \"padding\": 756}, \"replayGain\": null, \"picture\": false, "
          "\"duration\": {\"samples\": 132300, "
          "\"seconds\": 3.000000}, \"frames\": 117, \"framesWithoutMainData\": 0, "
          "\"damaged\": false, \"damage\": []},\n  {\"file\": \"" +
          missing + "\", \"error\": \"" + missing +
          ": cannot open: No such file or directory\"}\n]\n");
  EXPECT_EQ(LineCount(r.err), 1) << r.err;
}

// Every audio frame of the sample comes out, the last one included (it needs the trailing zero
// bytes), and the WAV header describes exactly the PCM that follows it. The sample starts with
// LAME's Info frame, whose silence is dropped; by default its delay and padding are trimmed
// too, which leaves the 3 seconds that were encoded.
TEST_F(HostDecodeTest, SampleDecodesToAWavFileWithEveryFrame) {
  Bytes stream;
  ASSERT_TRUE(ReadFile(SamplePath(), &stream));
  const auto frames = static_cast<int>(Layer3Frames(stream).size());
  ASSERT_GT(frames, 100);

  const RunResult r =
      RunWithPlugin({"decode", SamplePath(), "-o", Path("out.wav"), "--no-gapless"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(LineCount(r.out), 1) << r.out;
  EXPECT_NE(r.out.find("(MPEG-1 layer III, 44100 Hz, joint stereo, 128 kbit/s) to " +
                       Path("out.wav") + " (WAV): 3.030 s of audio in "),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("x real time"), std::string::npos) << r.out;

  Bytes file;
  ASSERT_TRUE(ReadFile(Path("out.wav"), &file));
  const Bytes pcm = CheckWav(file, 44100, 2);
  EXPECT_EQ(pcm.size(), static_cast<std::size_t>(frames - 1) * 1152 * 2 * 2);
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.wav"});

  const RunResult gapless = RunWithPlugin({"decode", SamplePath(), "-o", Path("gapless.wav")});
  ASSERT_EQ(gapless.status, 0) << gapless.err;
  EXPECT_NE(gapless.out.find(" (WAV): 3.000 s of audio in "), std::string::npos) << gapless.out;
  ASSERT_TRUE(ReadFile(Path("gapless.wav"), &file));
  EXPECT_EQ(CheckWav(file, 44100, 2).size(), 3u * 44100 * 2 * 2);
}

// The PCM through the host equals madplay's reference for streams of each layer, rate and
// channel count, in WAV and raw form alike.
TEST_F(HostDecodeTest, WavAndRawPcmMatchTheReferenceDecode) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint32_t channels;
  };
  const Case cases[] = {{"l3-44k-cbr128", 44100, 2},       {"l3-48k-mono", 48000, 1},
                        {"l3-8k-mono", 8000, 1},           {"l3-22k-joint", 22050, 2},
                        {"l2-32k-mono-twolame", 32000, 1}, {"l2-44k-free-twolame", 44100, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string ext = std::string(c.name).rfind("l2-", 0) == 0 ? ".mp2" : ".mp3";
    Bytes reference;
    ASSERT_TRUE(ReadFile(FixturePath(std::string(c.name) + ".pcm"), &reference));

    const std::string wav = Path(std::string(c.name) + ".wav");
    const std::string raw = Path(std::string(c.name) + ".raw");
    const RunResult w = RunWithPlugin({"decode", FixturePath(c.name + ext), "-o", wav});
    ASSERT_EQ(w.status, 0) << w.err;
    const RunResult r = RunWithPlugin({"decode", FixturePath(c.name + ext), "-o", raw, "--raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("(raw PCM)"), std::string::npos) << r.out;

    Bytes wavFile;
    Bytes rawFile;
    ASSERT_TRUE(ReadFile(wav, &wavFile));
    ASSERT_TRUE(ReadFile(raw, &rawFile));
    EXPECT_TRUE(CheckWav(wavFile, c.rate, c.channels) == reference);
    EXPECT_TRUE(rawFile == reference);
  }
}

// How the file is cut into chunks must not change the PCM: one byte at a time, odd sizes,
// sizes around a frame, and the whole file at once.
TEST_F(HostDecodeTest, ChunkSizeDoesNotChangeThePcm) {
  ASSERT_EQ(RunWithPlugin({"decode", SamplePath(), "-o", Path("default.raw"), "--raw"}).status, 0);
  Bytes expected;
  ASSERT_TRUE(ReadFile(Path("default.raw"), &expected));
  for (const char* chunk : {"1", "7", "417", "418", "65536", "1048576"}) {
    SCOPED_TRACE(chunk);
    const std::string out = Path(std::string("chunk-") + chunk + ".raw");
    const RunResult r =
        RunWithPlugin({"decode", SamplePath(), "-o", out, "--raw", "--chunk", chunk});
    ASSERT_EQ(r.status, 0) << r.err;
    Bytes got;
    ASSERT_TRUE(ReadFile(out, &got));
    EXPECT_TRUE(got == expected) << got.size() << " bytes, expected " << expected.size();
  }
}

// With media time stamps the outputs start at 0 and move forward, each within 88.2 ms of where
// the previous one ended (the decoder puts a stamp further off back on the timeline); with none
// they carry no time but still their durations. Either way the log accounts for every PCM byte
// written: the output samples that the Info frame's silence (one frame of 1152 stereo samples,
// which the host drops) takes up in part give lines with only their written bytes.
TEST_F(HostDecodeTest, LogHasOneLinePerOutputWithTimeStampsDurationsAndBytes) {
  Bytes expected;
  ASSERT_EQ(
      RunWithPlugin({"decode", SamplePath(), "-o", Path("a.raw"), "--raw", "--no-gapless"}).status,
      0);
  ASSERT_TRUE(ReadFile(Path("a.raw"), &expected));

  for (const char* mode : {"media", "none"}) {
    SCOPED_TRACE(mode);
    const std::string log = Path(std::string(mode) + ".csv");
    const RunResult r = RunWithPlugin({"decode", SamplePath(), "-o", Path("b.wav"), "--timestamps",
                                       mode, "--log", log, "--chunk", "1000"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<LogLine> lines = ReadLog(log);
    ASSERT_GT(lines.size(), 1u);
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      bytes += lines[i].bytes;
      // 176400 bytes per second, in 100-ns units, truncated.
      EXPECT_EQ(lines[i].duration, lines[i].bytes * 10000000 / 176400);
      if (std::string(mode) == "none") {
        EXPECT_EQ(lines[i].timeStamp, -1);
      } else if (i == 0) {
        EXPECT_EQ(lines[i].timeStamp, 0);
      } else {
        const std::int64_t expectedStart = lines[i - 1].timeStamp + lines[i - 1].duration;
        EXPECT_GT(lines[i].timeStamp, lines[i - 1].timeStamp);
        EXPECT_LT(std::abs(lines[i].timeStamp - expectedStart), 882000);
      }
    }
    // Gapless trimming drops the delay (576) and the padding (756) too.
    Bytes wav;
    ASSERT_TRUE(ReadFile(Path("b.wav"), &wav));
    EXPECT_EQ(bytes, static_cast<std::int64_t>(wav.size()) - 44);
    EXPECT_EQ(bytes, static_cast<std::int64_t>(expected.size()) - (576 + 756) * 2 * 2);
  }
}

// The PCM format changes mid-stream (mono, then stereo, then mono): the output keeps the first
// format, the stereo frames as their mean, with one note. With --no-convert a WAV file cannot
// say so, so the host refuses and leaves no file; raw output keeps the bytes as decoded, with a
// note.
TEST_F(HostDecodeTest, FormatChangeIsConvertedOrWithNoConvertFailsForWavAndIsNotedForRaw) {
  const std::string stream = mpadec_test::ConformancePath("l3-he_mode.bit");
  Bytes bytes;
  ASSERT_TRUE(ReadFile(stream, &bytes)) << stream;

  const RunResult converted = RunWithPlugin({"decode", stream, "-o", Path("mode.wav")});
  EXPECT_EQ(converted.status, 0) << converted.err;
  EXPECT_NE(converted.err.find("from 44100 Hz mono to 44100 Hz stereo; converted to 44100 Hz mono"),
            std::string::npos)
      << converted.err;
  EXPECT_EQ(LineCount(converted.err), 1) << converted.err;
  const RunResult decoded =
      RunWithPlugin({"decode", stream, "-o", Path("mode.raw"), "--raw", "--no-convert"});
  EXPECT_EQ(decoded.status, 0) << decoded.err;
  EXPECT_NE(decoded.err.find("note: the PCM format changes near"), std::string::npos)
      << decoded.err;
  // The stereo frames take half their bytes as mono.
  Bytes wav;
  Bytes raw;
  ASSERT_TRUE(ReadFile(Path("mode.wav"), &wav));
  ASSERT_TRUE(ReadFile(Path("mode.raw"), &raw));
  ASSERT_GT(raw.size(), wav.size() - 44);
  ASSERT_EQ(std::remove(Path("mode.wav").c_str()), 0);
  ASSERT_EQ(std::remove(Path("mode.raw").c_str()), 0);

  const RunResult refused =
      RunWithPlugin({"decode", stream, "-o", Path("mode.wav"), "--no-convert"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find(stream + ": the PCM format changes near "), std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("from 44100 Hz mono to 44100 Hz stereo"), std::string::npos)
      << refused.err;
  EXPECT_EQ(LineCount(refused.err), 1) << refused.err;
  EXPECT_TRUE(Listing().empty());

  const RunResult strict = RunWithPlugin({"decode", stream, "-o", Path("mode.wav"), "--strict"});
  EXPECT_EQ(strict.status, 2);
  EXPECT_NE(strict.err.find("(--strict)"), std::string::npos) << strict.err;
  EXPECT_TRUE(Listing().empty());
}

TEST_F(HostDecodeTest, SuccessfulDecodeReplacesAnOlderOutput) {
  const std::string out = WriteText("out.wav", "old contents");
  ASSERT_EQ(RunWithPlugin({"decode", SamplePath(), "-o", out}).status, 0);
  Bytes file;
  ASSERT_TRUE(ReadFile(out, &file));
  CheckWav(file, 44100, 2);
  EXPECT_EQ(Listing(), std::vector<std::string>{"out.wav"});
}

// A run of good frame headers whose frames all fail their CRC: the chain is MPEG audio, but the
// decoder hands out nothing. That is a failure: exit status 2, and an older output stays.
TEST_F(HostDecodeTest, StreamWithoutAudioFailsAndKeepsAnOlderOutput) {
  // MPEG-1 layer III, CRC protected, 128 kbit/s, 44.1 kHz: 417-byte frames of zeros behind
  // header and a CRC word that does not match them.
  Bytes stream;
  for (int i = 0; i < 6; ++i) {
    Bytes frame(417, 0);
    frame[0] = 0xFF;
    frame[1] = 0xFA;
    frame[2] = 0x90;
    frame[3] = 0xC0;
    frame[4] = 0x12;
    frame[5] = 0x34;
    stream.insert(stream.end(), frame.begin(), frame.end());
  }
  const std::string in = WriteFile("crc-errors.mp3", stream);
  const std::string out = WriteText("out.wav", "old contents");
  const RunResult r = RunWithPlugin({"decode", in, "-o", out});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.out, "");
  // The damage comes first: it says why.
  EXPECT_EQ(r.err, "mpadec-host: " + in +
                       ": damage: between 0.000 s and 0.157 s: 6 frames (0.157 s) of the "
                       "stream's audio lost (not decoded)\nmpadec-host: " +
                       in + ": no audio: the decoder handed out no PCM for this stream\n");
  Bytes kept;
  ASSERT_TRUE(ReadFile(out, &kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
  EXPECT_EQ(Listing(), (std::vector<std::string>{"crc-errors.mp3", "out.wav"}));
}

// A device is written in place: renaming a finished file over it would replace the device.
TEST_F(HostDecodeTest, DeviceOutputIsWrittenInPlace) {
#if defined(_WIN32)
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
  ASSERT_TRUE(std::filesystem::is_character_file(device));
#endif
  for (const char* form : {"--raw", "--timestamps=media"}) {
    SCOPED_TRACE(form);
    const RunResult r = RunWithPlugin({"decode", SamplePath(), "-o", device, form});
    EXPECT_EQ(r.status, 0) << r.err;
#if !defined(_WIN32)
    EXPECT_TRUE(std::filesystem::is_character_file(device));
    EXPECT_FALSE(std::filesystem::exists(device + ".partial"));
#endif
  }
}

}  // namespace
}  // namespace host_test
