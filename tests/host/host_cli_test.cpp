// SPDX-License-Identifier: GPL-2.0-or-later
// The command line as users know it from other tools: times as [[hh:]mm:]ss[.frac], -q and -v,
// no binary PCM onto a terminal, names and texts shown escaped, the progress line. (The CSV
// alone on standard output, and a real terminal, are host_stdio.sh's.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "host_error.h"
#include "host_test_util.h"
#include "output/progress_line.h"
#include "output/report.h"
#include "session/pipeline.h"
#include "test_data.h"

namespace host_test {
namespace {

using mpadec_test::Bytes;
using mpadec_test::ReadFile;

class HostCliTest : public ScratchTest {};

host::CommandLine Parse(const std::vector<std::string>& options) {
  std::vector<std::string> args = {"decode", "in.mp3", "-o", "out.wav"};
  args.insert(args.end(), options.begin(), options.end());
  return host::parseCommandLine(args);
}

// Each form gives an exact count of 100-ns units, and from it an exact sample: integers all the
// way, so 1.15 s at 48 kHz is sample 55200 (in binary floating point 1.15 x 48000 falls just
// short of it) and a time halfway between two samples rounds up.
TEST(TimeSyntaxTest, AcceptedFormsGiveExactSamplePositions) {
  const struct {
    const char* text;
    std::int64_t units;
    std::uint32_t rate;
    std::int64_t sample;
  } cases[] = {
      {"90", 900000000, 44100, 3969000},
      {"1:30", 900000000, 44100, 3969000},
      {"01:30.0", 900000000, 44100, 3969000},
      {"0:01:30", 900000000, 44100, 3969000},
      {"90:00", 54000000000, 44100, 238140000},  // the first field may pass 59
      {"1:02:03.5", 37235000000, 44100, 164206350},
      {"1:2:3.5", 37235000000, 44100, 164206350},
      {"1.15", 11500000, 48000, 55200},
      {"0:01.15", 11500000, 48000, 55200},
      {"0.1", 1000000, 44100, 4410},
      {".5", 5000000, 22050, 11025},
      {"2.", 20000000, 8000, 16000},
      {"0:00.0000625", 625, 8000, 1},  // half a sample: rounds up
      {"0:00.0000624", 624, 8000, 0},  // just below half
      {"0.000000099", 0, 44100, 0},    // finer than 100 ns is dropped
      {"59:59.9999999", 35999999999, 48000, 172800000},
      {"999999999", 9999999990000000, 44100, 44099999955900},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const host::CommandLine line = Parse({"--start", c.text});
    EXPECT_EQ(line.startTime, c.units);
    EXPECT_EQ(host::sampleAtTime(line.startTime, c.rate), c.sample);
  }
  // --end and --length take the same forms; --length counts from --start.
  EXPECT_EQ(Parse({"--end", "1:00:00"}).endTime, 36000000000);
  EXPECT_EQ(Parse({"--start", "0:30", "--length", "1:00"}).endTime, 900000000);
}

TEST(TimeSyntaxTest, MalformedFormsAreRefused) {
  for (const char* text :
       {"",      ":",      "1:",     ":30",        "1::30",        "1:60",     "1:30:60", "1:2:3:4",
        "1:305", "0:0:90", "1.5:30", "1:30.5.2",   "-1:30",        "1:-5",     "1:3a",    "1h30",
        "1,5",   " 1",     "1e3",    "1000000000", "277778:00:00", "1:0000:00"}) {
    SCOPED_TRACE(text);
    try {
      Parse({"--start", text});
      ADD_FAILURE() << "accepted";
    } catch (const host::UsageError& e) {
      EXPECT_NE(std::string(e.what()).find("--start takes a time in seconds or [[hh:]mm:]ss"),
                std::string::npos)
          << e.what();
    }
  }
}

// Binary PCM onto a terminal is refused with one line, before anything is read or written; a
// file output is fine. (host_stdio.sh runs the program on a real terminal.)
TEST_F(HostCliTest, NoBinaryPcmOntoATerminal) {
  host::Terminals terminals;
  terminals.out = true;
  const auto run = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = {"--plugin", PluginPath()};
    all.insert(all.end(), args.begin(), args.end());
    std::ostringstream out;
    std::ostringstream err;
    RunResult r;
    r.status = host::run(all, out, err, terminals);
    r.out = out.str();
    r.err = err.str();
    return r;
  };
  for (const bool raw : {false, true}) {
    std::vector<std::string> args = {"decode", SamplePath(), "-o", "-"};
    if (raw) args.push_back("--raw");
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err,
              "mpadec-host: will not write binary PCM to a terminal: redirect standard output or "
              "use -o FILE (see mpadec-host --help)\n");
  }
  const RunResult file = run({"decode", SamplePath(), "-o", Path("out.wav")});
  EXPECT_EQ(file.status, 0) << file.err;
  EXPECT_TRUE(std::filesystem::exists(Path("out.wav")));
}

// -q prints errors only; -v adds each file's details: tags, frames, trimming.
TEST_F(HostCliTest, QuietAndVerbose) {
  const std::string lame = HostFixturePath("lame-vbr-44k.mp3");
  const RunResult quiet = RunWithPlugin({"decode", lame, "-o", Path("q.wav"), "-q"});
  EXPECT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_TRUE(std::filesystem::exists(Path("q.wav")));

  const RunResult probeQuiet = RunWithPlugin({"probe", "--quiet", lame, Path("missing.mp3")});
  EXPECT_EQ(probeQuiet.status, 2);
  EXPECT_EQ(probeQuiet.out, "");
  EXPECT_EQ(LineCount(probeQuiet.err), 1) << probeQuiet.err;

  const RunResult batch =
      RunWithPlugin({"decode", lame, Path("missing.mp3"), "-d", Path("out"), "-q"});
  EXPECT_EQ(batch.status, 2);
  EXPECT_EQ(batch.out, "");
  EXPECT_EQ(LineCount(batch.err), 1) << batch.err;

  const RunResult normal = RunWithPlugin({"decode", lame, "-o", Path("n.wav")});
  EXPECT_EQ(LineCount(normal.out), 1) << normal.out;

  const RunResult verbose = RunWithPlugin({"decode", lame, "-o", Path("v.wav"), "--verbose"});
  EXPECT_EQ(verbose.status, 0) << verbose.err;
  EXPECT_EQ(verbose.out.rfind("decoded " + lame, 0), 0u) << verbose.out;
  EXPECT_NE(verbose.out.find("\n  Xing frame: 24 frames, 0.627 s, table of contents; encoder "
                             "\"LAME3.100\", delay 576, padding 612 samples\n"),
            std::string::npos)
      << verbose.out;
  // 25 frames of 1152 samples, the Xing frame included; trimmed: the Xing frame's 1152, the
  // encoder's 576 and libmad's 529 at the start, 612 - 529 at the end.
  EXPECT_NE(verbose.out.find("\n  frames: 25 from byte 0 to 6934, 28800 samples (0.653 s)\n"),
            std::string::npos)
      << verbose.out;
  EXPECT_NE(verbose.out.find("\n  trimmed: 2257 samples at the start, 83 at the end"),
            std::string::npos)
      << verbose.out;
  Bytes n;
  Bytes v;
  ASSERT_TRUE(ReadFile(Path("n.wav"), &n));
  ASSERT_TRUE(ReadFile(Path("v.wav"), &v));
  EXPECT_TRUE(n == v);

  // A range: its samples on the trimmed timeline, from the same integers as the cut.
  const RunResult range =
      RunWithPlugin({"decode", HostFixturePath("seek-vbr.mp3"), "-o", Path("r.wav"), "-v",
                     "--start", "0:01.5", "--length", "2"});
  EXPECT_NE(range.out.find("\n  range: from sample 66150 to 154350 of the trimmed decode\n"),
            std::string::npos)
      << range.out;

  const RunResult probeVerbose = RunWithPlugin({"probe", "-v", lame});
  EXPECT_NE(probeVerbose.out.find("\n  frames: 25 from byte 0 to 6934"), std::string::npos)
      << probeVerbose.out;
}

TEST(DisplayTextTest, ControlsEscapesAndForeignBytesAreEscaped) {
  const struct {
    std::string text;
    std::string shown;
    std::string json;
  } cases[] = {
      {"plain \xC3\xA9 \xE6\x97\xA5", "plain \xC3\xA9 \xE6\x97\xA5",
       "\"plain \xC3\xA9 \xE6\x97\xA5\""},
      {"a\x1B[31mred", "a\\x1b[31mred", "\"a\\u001b[31mred\""},
      {"tab\tnew\nline\r", "tab\\tnew\\nline\\r", "\"tab\\tnew\\nline\\r\""},
      {std::string("nul\0x", 5), "nul\\x00x", "\"nul\\u0000x\""},
      {"del\x7F", "del\\x7f", "\"del\\u007f\""},
      {"csi\xC2\x9B", "csi\\u009b", "\"csi\\u009b\""},  // C1 control as UTF-8
      {"rtl\xE2\x80\xAEgpj.exe", "rtl\\u202egpj.exe", "\"rtl\\u202egpj.exe\""},  // override
      {"caf\xE9", "caf\\xe9", "\"caf\\ufffd\""},                         // ISO-8859-1, no UTF-8
      {"cut\xE6\x97", "cut\\xe6\\x97", "\"cut\\ufffd\\ufffd\""},         // a sequence cut short
      {"\xC0\xAF", "\\xc0\\xaf", "\"\\ufffd\\ufffd\""},                  // overlong
      {"\xED\xA0\x80", "\\xed\\xa0\\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // a surrogate
      {"q\"b\\s", "q\"b\\s", "\"q\\\"b\\\\s\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(host::displayText(c.text), c.shown);
    EXPECT_EQ(host::jsonString(c.text), c.json);
  }
  EXPECT_TRUE(host::isUtf8("\xC3\xA9"));
  EXPECT_FALSE(host::isUtf8("\xE9"));
}

#if !defined(_WIN32)
// Names with an escape sequence and with bytes that are no UTF-8 (Windows allows neither): the
// summary, probe's text and errors show them escaped; JSON stays valid and gives the bytes.
TEST_F(HostCliTest, HostileNamesArePrintedEscaped) {
  const std::string hostile = Path("a\x1B]0;owned\x07\xE9.mp3");
  std::filesystem::copy_file(SamplePath(), hostile);
  const std::string shown = host::displayText(hostile);
  ASSERT_NE(shown.find("a\\x1b]0;owned\\x07\\xe9.mp3"), std::string::npos);

  const RunResult decode = RunWithPlugin({"decode", hostile, "-o", Path("out.wav")});
  EXPECT_EQ(decode.status, 0) << decode.err;
  EXPECT_EQ(decode.out.rfind("decoded " + shown + " (", 0), 0u) << decode.out;
  const RunResult probe = RunWithPlugin({"probe", hostile});
  EXPECT_EQ(probe.out.rfind(shown + ": MPEG-1 layer III", 0), 0u) << probe.out;
  const RunResult json = RunWithPlugin({"probe", "--json", hostile});
  std::string hex;
  for (const char c : hostile) {
    char byte[3];
    std::snprintf(byte, sizeof(byte), "%02x", static_cast<unsigned char>(c));
    hex += byte;
  }
  EXPECT_NE(json.out.find("\"fileBytes\": \"" + hex + "\""), std::string::npos) << json.out;
  const RunResult missing = RunWithPlugin({"decode", hostile + "x", "-o", Path("out2.wav")});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.rfind("mpadec-host: " + shown + "x: ", 0), 0u) << missing.err;
  for (const RunResult* r : {&decode, &probe, &json, &missing}) {
    const std::string all = r->out + r->err;
    EXPECT_EQ(all.find('\x1B'), std::string::npos);
    EXPECT_EQ(all.find('\x07'), std::string::npos);
    EXPECT_EQ(all.find('\xE9'), std::string::npos);
  }
}
#endif

// The progress line: percentage, audio, time taken and time left, in the terminal's width; the
// name gives way first, in its middle.
TEST(ProgressTextTest, FitsTheWidthAndTellsTheTimeLeft) {
  EXPECT_EQ(host::progressText("decoding in.mp3", 250, 1000, 12.34, 3, 80),
            "decoding in.mp3: 25%, 12.3 s of audio, 0:03 elapsed, 0:09 left");
  EXPECT_EQ(host::progressText("decoding in.mp3", 1000, 1000, 600, 65, 80),
            "decoding in.mp3: 100%, 600.0 s of audio, 1:05 elapsed");
  EXPECT_EQ(host::progressText("decoding x", 1, 3, 1, 3600, 80),
            "decoding x: 33%, 1.0 s of audio, 1:00:00 elapsed, 2:00:00 left");
  const std::string label = "decoding /music/" + std::string(100, 'n') + "/end.mp3";
  const std::string narrow = host::progressText(label, 500, 1000, 1, 1, 80);
  EXPECT_EQ(narrow.size(), 79u) << narrow;
  EXPECT_EQ(narrow.rfind("decoding /mus", 0), 0u) << narrow;
  EXPECT_NE(narrow.find("...nnn"), std::string::npos) << narrow;
  EXPECT_NE(narrow.find("/end.mp3: 50%, 1.0 s of audio, 0:01 elapsed, 0:01 left"),
            std::string::npos)
      << narrow;
  // Wide characters take two columns each.
  std::string wide = "decoding ";
  for (int i = 0; i < 20; ++i) wide += "\xE6\x97\xA5";
  const std::string cut = host::progressText(wide, 0, 10, 0, 0, 60);
  const std::string day = "\xE6\x97\xA5";
  // 59 columns: 32 of figures, ": ", and 25 for the name: 9 + 2, "...", 5 x 2.
  EXPECT_EQ(cut, "decoding " + day + "..." + day + day + day + day + day +
                     ": 0%, 0.0 s of audio, 0:00 elapsed");
  // Too narrow for the name: the figures alone, cut short.
  EXPECT_LE(host::progressText(label, 5, 10, 1, 1, 20).size(), 19u);
}

TEST(BatchOutputTest, PathsUseTheDirectorysSeparator) {
  EXPECT_EQ(host::batchOutputPath("out/", "in.mp3", host::OutputFormat::kRaw), "out/in.raw");
#if !defined(_WIN32)
  EXPECT_EQ(host::batchOutputPath("out", "dir/in.mp3", host::OutputFormat::kWav), "out/in.wav");
#else
  EXPECT_EQ(host::batchOutputPath("C:\\music\\out", "C:\\music\\in.mp3", host::OutputFormat::kWav),
            "C:\\music\\out\\in.wav");
  EXPECT_EQ(host::batchOutputPath("C:/music/out", "C:\\music\\in.mp3", host::OutputFormat::kWav),
            "C:/music/out/in.wav");
  EXPECT_EQ(host::batchOutputPath("out", "a/b\\in.mp3", host::OutputFormat::kWav), "out\\in.wav");
#endif
}

}  // namespace
}  // namespace host_test
