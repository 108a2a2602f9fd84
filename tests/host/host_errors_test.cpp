// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec-host's failures: one line on stderr naming the file and the reason, exit status 2
// (1 for wrong usage), and no output file left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host_test_util.h"
#include "test_data.h"

namespace host_test {
namespace {

using mpadec_test::Bytes;
using mpadec_test::ReadFile;

// GoogleTest builds a new object of this fixture for each test. Files that a test writes stay
// until it removes them, so a later check in the same test has to list them in `keep` again.
class HostErrorTest : public ScratchTest {
 protected:
  // Runs a failing command and checks the status, the one stderr line and that the scratch
  // directory holds nothing but `keep` afterwards.
  void ExpectFailure(const std::vector<std::string>& args, int status, const std::string& named,
                     const std::string& reason, const std::vector<std::string>& keep = {}) {
    // Callers put --plugin into `args` themselves, which is what lets UnusablePluginFails name a
    // bad one. The checks below are EXPECTs, so one run reports everything that is wrong with a
    // failure, not just the first mismatch.
    const RunResult r = RunHost(args);
    EXPECT_EQ(r.status, status) << r.err;
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
    // With a start position of 0, rfind can match at the front of the string only, so this is a
    // starts-with test.
    EXPECT_EQ(r.err.rfind("mpadec-host: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(named), std::string::npos) << "names " << named << ": " << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << "says " << reason << ": " << r.err;
    EXPECT_EQ(r.out, "");
    // This compares whole vectors: `keep` must hold exactly the remaining names, in the order
    // Listing gives them. A half-written output would show up as an extra entry.
    EXPECT_EQ(Listing(), keep);
  }
};

// Each input goes through both decode and probe, which have to give the same reason and status
// although only decode is given an output to write.
TEST_F(HostErrorTest, UnusableInputFails) {
  // `what` serves as the trace label and also as the file's name in the scratch directory, so it
  // has to be a plain file name, unique among the cases.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const char* reason;
  };
  const std::string text = "This is a text file, not an MPEG audio stream.\n";
  // The reasons are matched as substrings, so the shorter text also accepts a message that goes
  // on. In the reserved-layer case 0xE0 is 111 00 00 0 in bits: the last three sync bits, then
  // version 00 and layer 00.
  const Case cases[] = {
      {"empty", {}, "no MPEG audio found: the file is empty"},
      {"text", std::vector<std::uint8_t>(text.begin(), text.end()), "no MPEG audio found"},
      {"zeros", std::vector<std::uint8_t>(100000, 0), "no MPEG audio found"},
      // A sync word with a reserved layer: detection never gets past it.
      {"reserved-layer", {0xFF, 0xE0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "no MPEG audio found"},
      // A header with only seven bytes: too short to parse.
      {"short-header", {0xFF, 0xFB, 0x90, 0, 0, 0, 0}, "no MPEG audio found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteFile(c.what, c.bytes);
    ExpectFailure({"--plugin", PluginPath(), "decode", in, "-o", Path("out.wav")}, 2, in, c.reason,
                  {c.what});
    ExpectFailure({"--plugin", PluginPath(), "probe", in}, 2, in, c.reason, {c.what});
    // The next case expects to find its own file alone in the directory, so this one has to go
    // first.
    std::filesystem::remove(in);
  }
}

TEST_F(HostErrorTest, MissingOrUnreadableInputFails) {
  const std::string missing = Path("missing.mp3");
  ExpectFailure({"--plugin", PluginPath(), "decode", missing, "-o", Path("out.wav")}, 2, missing,
                "cannot open");
  // The directory is made only after the first check, which expects an empty listing. From here on
  // it counts as a file to keep.
  std::filesystem::create_directory(Path("dir.mp3"));
  ExpectFailure({"--plugin", PluginPath(), "decode", Path("dir.mp3"), "-o", Path("out.wav")}, 2,
                Path("dir.mp3"), "is a directory", {"dir.mp3"});
}

// Past the limit the host stops feeding detection and says how far it looked.
TEST_F(HostErrorTest, ProbingGivesUpAfterItsLimit) {
  // 3 MiB is 3145728 bytes, three times the 1048576 in the message. The file therefore goes on
  // well past the limit, and the byte count in the expected text tells giving up there from
  // reaching the end of the file.
  const std::string in = WriteFile("big-zeros", std::vector<std::uint8_t>(3 * 1024 * 1024, 0));
  ExpectFailure({"--plugin", PluginPath(), "probe", in}, 2, in,
                "no MPEG audio found in the first 1048576 bytes", {"big-zeros"});
}

// Three stages of failure are covered: no file at the path, a file that is no library, and a
// library without the entry point the host looks up. The message has to name the plug-in each
// time, even where an input file is given too.
TEST_F(HostErrorTest, UnusablePluginFails) {
  const std::string missing = Path("libnothing.so");
  ExpectFailure({"--plugin", missing, "info"}, 2, missing, "cannot load the plug-in");
  // Written after the first check, which expects nothing in the directory. It is not removed, so
  // both later checks list it.
  const std::string text = WriteText("not-a-library", "just text\n");
  ExpectFailure({"--plugin", text, "decode", SamplePath(), "-o", Path("out.wav")}, 2, text,
                "cannot load the plug-in", {"not-a-library"});
  // The system's reason comes complete, with no unfilled insert such as Windows' "%1".
  const RunResult notLibrary = RunHost({"--plugin", text, "info"});
  // ExpectFailure can only require that a text is present. Showing that a character is absent
  // takes a run of its own.
  EXPECT_EQ(notLibrary.err.find('%'), std::string::npos) << notLibrary.err;
  ExpectFailure(
      {"--plugin", MPADEC_HOST_TEST_NO_EXPORT, "decode", SamplePath(), "-o", Path("out.wav")}, 2,
      MPADEC_HOST_TEST_NO_EXPORT, "it does not export GetDecoderInfoArray", {"not-a-library"});
}

TEST_F(HostErrorTest, UnwritableOutputFailsAndLeavesNothing) {
  // The parent directory is missing, so the file cannot be created. The same path serves as the
  // log further down, where the message has to name the log and not the output.
  const std::string noDir = Path("no-such-dir/out.wav");
  ExpectFailure({"--plugin", PluginPath(), "decode", SamplePath(), "-o", noDir}, 2, noDir,
                "cannot write");
  // A directory as the output gets its own reason, and it has to survive the failed run.
  std::filesystem::create_directory(Path("a-dir"));
  ExpectFailure({"--plugin", PluginPath(), "decode", SamplePath(), "-o", Path("a-dir")}, 2,
                Path("a-dir"), "is a directory", {"a-dir"});
  // The WAV file could be written but the log cannot: neither is left.
  ExpectFailure(
      {"--plugin", PluginPath(), "decode", SamplePath(), "-o", Path("out.wav"), "--log", noDir}, 2,
      noDir, "cannot write", {"a-dir"});
}

// A failed run leaves an older file of the output's name as it was.
TEST_F(HostErrorTest, FailedDecodeKeepsAnOlderOutput) {
  // The older output is put in place before the run. ExpectFailure then shows that its name is
  // still there and that no temporary file was left beside it.
  const std::string out = WriteText("out.wav", "old contents");
  const std::string in = WriteText("text.mp3", "no audio here");
  ExpectFailure({"--plugin", PluginPath(), "decode", in, "-o", out}, 2, in, "no MPEG audio found",
                {"out.wav", "text.mp3"});
  Bytes kept;
  // The listing compares names only, so the contents are read back to show that the file was
  // neither truncated nor rewritten.
  ASSERT_TRUE(ReadFile(out, &kept));
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
}

// An output of no samples is a failure by one rule, whatever leaves it empty, with a message
// that names the cause: a range that rounds to no sample, a start behind the end, trimming that
// leaves nothing. Nothing is written.
TEST_F(HostErrorTest, AnOutputOfNoSamplesFails) {
  // An information frame whose LAME tag drops 4095 samples of delay and 4095 of padding, in
  // front of two frames of 1152 samples.
  Bytes bare;
  ASSERT_TRUE(ReadFile(HostFixturePath("bare.mp3"), &bare));
  // Layer3Frames gives byte offsets, so frames[2], where the third frame starts, is also the
  // length of the first two frames together.
  const std::vector<std::size_t> frames = Layer3Frames(bare);
  ASSERT_GT(frames.size(), 3u);
  const auto frameEnd = static_cast<std::ptrdiff_t>(frames[2]);
  // 417 is the length of the information frame in front: 144 * 128000 / 44100 = 417.96, rounded
  // down, for the header written below (128 kbit/s, 44100 Hz, no padding). With another length the
  // next frame would not start where this one ends.
  Bytes info(417 + frames[2], 0);
  std::copy(bare.begin(), bare.begin() + frameEnd, info.begin() + 417);
  info[0] = 0xFF, info[1] = 0xFB, info[2] = 0x90, info[3] = 0x64;
  // Four header bytes and the 32 bytes of side information of an MPEG-1 stereo frame come first: 4
  // + 32 = 36.
  const std::size_t at = 36;
  std::copy_n("Info", 4, info.begin() + at);
  // Skips "Info" and the four flag bytes behind it. The flags stay zero, so no frame count, byte
  // count or table of contents follows, and the LAME tag starts at 44.
  const std::size_t tag = at + 8;
  std::copy_n("LAME3.100", 9, info.begin() + tag);
  // Two 12-bit numbers share these three bytes, so all ones makes both 4095. The delay alone is
  // more than the 2 * 1152 = 2304 samples that the frames hold.
  info[tag + 21] = 0xFF, info[tag + 22] = 0xFF, info[tag + 23] = 0xFF;  // delay, padding 4095
  // The tag's CRC-16 is taken bit by bit, lowest bit first, over everything in front of it: bytes
  // 0 to 77, as tag + 34 = 78. It has to come after all the other writes, because a changed byte
  // would make it wrong and the delay and padding would no longer count.
  unsigned crc = 0;
  for (std::size_t i = 0; i < tag + 34; ++i) {
    crc ^= info[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  // The CRC is stored with its high byte first.
  info[tag + 34] = static_cast<std::uint8_t>(crc >> 8);
  info[tag + 35] = static_cast<std::uint8_t>(crc);
  const std::string trimmed = WriteFile("trimmed.mp3", info);
  const std::string s = SamplePath();
  // At 44100 Hz, 1.15 s is sample 50715 and 1.150001 s is 50715.04, which rounds to the same
  // sample, so the range is empty although its end lies behind its start. Likewise 0.00001 s is
  // 0.44 samples and rounds to 0. Messages show milliseconds, hence the equal times in them.
  const struct {
    std::vector<std::string> args;
    std::string named;
    std::string reason;
  } cases[] = {
      {{"decode", s, "--start", "1.15", "--end", "1.150001"},
       s,
       "no audio: the range from 1.150 s to 1.150 s holds no sample at 44100 Hz"},
      {{"decode", s, "--end", "0.00001"},
       s,
       "no audio: the range from 0.000 s to 0.000 s holds no sample"},
      {{"decode", s, "--start", "5"}, s, "cannot start at 5.000 s: the audio ends at 3.000 s"},
      {{"decode", trimmed}, trimmed, "no audio: trimming leaves none of the"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    // Rows hold only the command and its own options. The plug-in goes in front and the output
    // behind, so every row would write the same out.wav if it did not fail.
    std::vector<std::string> args = {"--plugin", PluginPath()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.insert(args.end(), {"-o", Path("out.wav")});
    ExpectFailure(args, 2, c.named, c.reason, {"trimmed.mp3"});
  }
  // Without the LAME tag's trimming the two frames are audio.
  const RunResult kept =
      RunWithPlugin({"decode", trimmed, "-o", Path("kept.raw"), "--raw", "--no-gapless"});
  // This shows that the hand-built file decodes, so the last case above fails because of the
  // trimming and not because of a malformed frame.
  EXPECT_EQ(kept.status, 0) << kept.err;
}

#if !defined(_WIN32)
// A log that writes where the output does, by another name, is refused before anything is
// written: the CSV would go into the PCM. (Windows has no /dev/stdout.)
TEST_F(HostErrorTest, ALogOntoTheOutputIsRefused) {
  // pair[0] is the output and pair[1] the log. Both orders are tried, so the two names for
  // standard output have to be recognised as one on either side. ExpectFailure also checks that
  // standard output stayed empty.
  for (const auto& pair :
       std::vector<std::vector<std::string>>{{"/dev/stdout", "-"}, {"-", "/dev/stdout"}}) {
    ExpectFailure({"--plugin", PluginPath(), "decode", SamplePath(), "-o", pair[0], "--raw",
                   "--log", pair[1]},
                  2, pair[1], "the log and the output are one file");
  }
}
#endif

TEST_F(HostErrorTest, OutputNamingTheInputIsRefused) {
  const std::string in = Path("copy.mp3");
  // The test works on a copy, so a host that did write over its input would not destroy the sample
  // that other tests read.
  std::filesystem::copy_file(SamplePath(), in);
  const auto size = std::filesystem::file_size(in);
  // --wav is needed to get this far: an output named .mp3 without it is a usage error with status
  // 1, as WrongUsageExitsWithOne shows.
  ExpectFailure({"--plugin", PluginPath(), "decode", in, "-o", in, "--wav"}, 2, in,
                "the input is also named as an output", {"copy.mp3"});
  EXPECT_EQ(std::filesystem::file_size(in), size);
}

// None of these rows names a plug-in, so the mistake has to be reported from the command line
// alone, with status 1 where a failed run gives 2.
TEST_F(HostErrorTest, WrongUsageExitsWithOne) {
  const std::string s = SamplePath();
  const std::string o = Path("out.wav");
  const std::string d = Path("out-dir");
  // Several rows sit right on a limit: -j 0 and 257 around the range 1 to 256, and --end equal to
  // --start. A lone --end 0 fails the same way, since the start is then 0. Nothing here creates
  // a/chord.mp3, so that clash has to be found from the names.
  const struct {
    std::vector<std::string> args;
    std::string reason;
  } cases[] = {
      {{}, "no command given"},
      {{"play", s}, "unknown command \"play\""},
      {{"decode", s, "-o", o, "--volume", "3"}, "unknown option --volume for decode"},
      {{"decode", s}, "decode needs -o OUT"},
      {{"decode", s, s}, "decode of several files needs -d OUTDIR"},
      {{"decode", "-o", o}, "decode needs at least one FILE"},
      {{"decode", s, s, "-o", o}, "several need -d OUTDIR"},
      {{"decode", s, "-o", o, "-d", d}, "-o and -d exclude each other"},
      {{"decode", s, "-d", d, "--log", o}, "--log takes one file decoded with -o"},
      {{"decode", "-", "-d", d}, "standard input (-) takes -o, not -d"},
      {{"decode", s, "a/chord.mp3", "-d", d}, "would both be decoded to"},
      {{"decode", s, "-o"}, "--output needs a value (OUT)"},
      {{"decode", s, "-o", o, "--chunk", "0"}, "--chunk takes a byte count"},
      {{"decode", s, "-o", o, "--chunk", "12k"}, "--chunk takes a byte count"},
      {{"decode", s, "-o", o, "--chunk=99999999999"}, "--chunk takes a byte count"},
      {{"decode", s, "-d", d, "-j", "0"}, "-j takes a count from 1 to 256"},
      {{"decode", s, "-d", d, "-j", "x"}, "-j takes a count from 1 to 256"},
      {{"decode", s, "-o", o, "--timestamps", "wall"}, "--timestamps takes none or media"},
      {{"decode", s, "-o", o, "--json"}, "unknown option --json for decode"},
      {{"decode", s, "-o", o, "--log", o}, "the output and the log are one file"},
      {{"probe"}, "probe needs at least one FILE"},
      {{"probe", s, "--raw"}, "unknown option --raw for probe"},
      {{"probe", s, "--chunk", "100"}, "unknown option --chunk for probe"},
      {{"probe", s, "--strict"}, "unknown option --strict for probe"},
      {{"probe", s, "--start", "x"}, "--start takes a time in seconds or [[hh:]mm:]ss[.frac]"},
      {{"decode", s, "-o", o, "--start", "-1"},
       "--start takes a time in seconds or [[hh:]mm:]ss[.frac]"},
      {{"decode", s, "-o", o, "--start", "1.2.3"},
       "--start takes a time in seconds or [[hh:]mm:]ss[.frac]"},
      {{"decode", s, "-o", o, "--start", "."},
       "--start takes a time in seconds or [[hh:]mm:]ss[.frac]"},
      {{"decode", s, "-o", o, "--start=1e3"},
       "--start takes a time in seconds or [[hh:]mm:]ss[.frac]"},
      {{"decode", s, "-o", o, "--end", "1s"}, "--end takes a time in seconds"},
      {{"decode", s, "-o", o, "--length", ""}, "--length takes a time in seconds"},
      {{"decode", s, "-o", o, "--start", "2", "--end", "2"}, "--end must lie behind --start"},
      {{"decode", s, "-o", o, "--end", "0"}, "--end must lie behind --start"},
      {{"decode", s, "-o", o, "--end", "1", "--length", "1"}, "--end and --length exclude"},
      {{"decode", s, "-o", o, "--length", "0.0"}, "--length must be more than 0"},
      {{"decode", s, "-o", o, "-j", "0"}, "-j takes a count from 1 to 256"},
      {{"decode", s, "-o", o, "--jobs=257"}, "-j takes a count from 1 to 256"},
      {{"probe", s, "-j", "2"}, "unknown option -j for probe"},
      {{"probe", s, "--end", "1", "--length", "1"}, "--end and --length exclude"},
      {{"decode", s, "-o", o, "-q", "-v"}, "-q and -v exclude each other"},
      {{"decode", s, "-o", o, "--gapless", "--no-gapless"}, "--gapless and --no-gapless exclude"},
      {{"info", s}, "unexpected argument \"" + s + "\" for info"},
      {{"--raw=yes", "info"}, "unknown option --raw=yes ("},
      {{"decode", s, "-o", o, "--raw", "--wav"}, "--raw and --wav exclude each other"},
      // An output named as another audio format would hold WAV under that name.
      {{"decode", s, "-o", Path("out.flac")},
       "out.flac is named as FLAC, but decode writes WAV or raw PCM: name it .wav, or add --wav "
       "(or --raw) to write that under this name; for FLAC, pipe the WAV: decode FILE -o - | "
       "ffmpeg -i - OUT.flac"},
      {{"decode", s, "-o", Path("Song.MP3")}, "Song.MP3 is named as MP3"},
      {{"decode", s, "-o", Path("a.ogg")}, "named as Ogg"},
      {{"decode", s, "-o", Path("a.opus")}, "named as Opus"},
      {{"decode", s, "-o", Path("a.m4a")}, "named as MPEG-4 audio"},
      {{"decode", s, "-o", Path("a.aiff"), "-q"}, "named as AIFF"},
  };
  for (const auto& c : cases) {
    std::string joined;
    // Many rows share a reason, so the trace shows the whole command line to tell them apart.
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    const RunResult r = RunHost(c.args);
    EXPECT_EQ(r.status, 1);
    // A usage error is a single line as well; the full help text must not follow it.
    EXPECT_EQ(LineCount(r.err), 1) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
    // The rows share one directory, so a file left by one of them would make the later rows fail
    // too. The first row reported is the one to look at.
    EXPECT_TRUE(Listing().empty());
  }
}

// Help that was asked for is a success: the text goes to standard output and standard error stays
// empty, the reverse of a usage error. No plug-in is named for it.
TEST_F(HostErrorTest, HelpPrintsUsageAndSucceeds) {
  const RunResult r = RunHost({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("Usage: mpadec-host [OPTIONS] [SUBCOMMAND]\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  // A command's own help lists its options.
  const RunResult decode = RunHost({"decode", "--help"});
  // --help has to win over the checks for a FILE and -o, whose absence is otherwise a usage error.
  EXPECT_EQ(decode.status, 0);
  EXPECT_NE(decode.out.find("Usage: mpadec-host decode [OPTIONS] FILE..."), std::string::npos)
      << decode.out;
  EXPECT_NE(decode.out.find("--output-dir OUTDIR"), std::string::npos) << decode.out;
}

}  // namespace
}  // namespace host_test
