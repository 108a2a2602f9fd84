// SPDX-License-Identifier: GPL-2.0-or-later
#include "host_test_util.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "cli.h"
#include "test_data.h"

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

namespace host_test {

// Runs the host program inside the test process and hands its exit status, captured text and
// output files back to the tests. A decode goes from DecodeRaw through RunWithPlugin, which puts
// the plug-in option in front, to RunHost, which collects both streams. Files live under dir_, so
// SetUp has to run before Path names a usable place. The stream, line and time helpers need no
// fixture.
std::vector<std::uint8_t> RawDecodeTest::DecodeRaw(const std::string& in,
                                                   const std::vector<std::string>& options) {
  const std::string raw = Path("out-" + std::to_string(++runs_) + ".raw");
  std::vector<std::string> args = {"decode", in, "-o", raw, "--raw"};
  args.insert(args.end(), options.begin(), options.end());
  const RunResult r = RunWithPlugin(args);
  // ASSERT macros cannot be used in a function that returns a value, so a failed run is recorded
  // and the code carries on.
  EXPECT_EQ(r.status, 0) << in << ": " << r.err;
  std::vector<std::uint8_t> pcm;
  EXPECT_TRUE(mpadec_test::ReadFile(raw, &pcm)) << raw;
  std::remove(raw.c_str());
  return pcm;
}

std::string SecondsOfSample(std::int64_t s, std::uint32_t rate) {
  char text[32];
  // Seven decimals round to within 50 ns, far less than half a sample at audio rates. Sample 1 at
  // 44100 Hz becomes 0.0000227, and 0.0000227 x 44100 = 1.001 rounds back to 1.
  std::snprintf(text, sizeof(text), "%.7f", static_cast<double>(s) / rate);
  return text;
}

int ProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

std::string PluginPath() { return MPADEC_HOST_TEST_PLUGIN; }
std::string SamplePath() { return std::string(MPADEC_HOST_TEST_SAMPLES) + "/chord.mp3"; }
std::string HostFixturePath(const std::string& name) {
  return std::string(MPADEC_HOST_TEST_FIXTURES) + "/" + name;
}

RunResult RunHost(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  RunResult result;
  result.status = host::run(args, out, err, host::Terminals{});
  result.out = out.str();
  result.err = err.str();
  return result;
}

RunResult RunWithPlugin(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--plugin", PluginPath()};
  all.insert(all.end(), args.begin(), args.end());
  return RunHost(all);
}

void ScratchTest::SetUp() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The process id keeps concurrent runs of the tests (two build trees) apart.
  std::string name = std::string("mpadec-host-") + std::to_string(ProcessId()) + "-" +
                     info->test_suite_name() + "-" + info->name();
  // Parameterized tests have slashes in their names; left in, they would turn the one directory
  // into nested ones.
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '/' || c == '\\'; }, '_');
  dir_ = std::filesystem::temp_directory_path() / name;
  // A run that was killed may have left a directory under a reused process id.
  std::filesystem::remove_all(dir_);
  std::filesystem::create_directories(dir_);
}

void ScratchTest::TearDown() {
  // With an error code the removal reports failure without throwing, so leftover files do not fail
  // the test.
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::string ScratchTest::Path(const std::string& name) const { return (dir_ / name).string(); }

std::string ScratchTest::WriteFile(const std::string& name,
                                   const std::vector<std::uint8_t>& bytes) const {
  const std::string path = Path(name);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr) << path;
  if (f != nullptr) {
    if (!bytes.empty()) {
      EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    }
    std::fclose(f);
  }
  return path;
}

std::string ScratchTest::WriteText(const std::string& name, const std::string& text) const {
  return WriteFile(name, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> ScratchTest::Listing() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

int LineCount(const std::string& text) {
  int lines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  // "a\nb" has one newline but two lines; empty text stays at 0.
  if (!text.empty() && text.back() != '\n') ++lines;
  return lines;
}

std::vector<std::size_t> Layer3Frames(const std::vector<std::uint8_t>& s) {
  // kbit/s by bit-rate index, for MPEG-1 and for MPEG-2 and 2.5.
  static const int kKbps[2][16] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}};
  static const int kRates[4] = {44100, 48000, 32000, 0};
  std::vector<std::size_t> frames;
  std::size_t at = 0;
  while (at + 4 <= s.size()) {
    // The mask keeps the top three sync bits and the two layer bits, which must be 01 for layer
    // III; the version and CRC bits may vary.
    if (s[at] != 0xFF || (s[at + 1] & 0xE6) != 0xE2) {
      ADD_FAILURE() << "no layer III header at byte " << at;
      return {};
    }
    const int version = (s[at + 1] >> 3) & 3;  // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int lsf = version == 3 ? 0 : 1;
    const long kbps = kKbps[lsf][s[at + 2] >> 4];
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100 gives 22050 and 11025.
    const long rate = kRates[(s[at + 2] >> 2) & 3] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const long padding = (s[at + 2] >> 1) & 1;
    // This also keeps a zero rate out of the division below.
    if (kbps == 0 || rate == 0) {
      ADD_FAILURE() << "free format or a reserved rate at byte " << at;
      return {};
    }
    frames.push_back(at);
    // A frame of 1152 samples takes 144 x bit rate / sample rate bytes, one of 576 takes 72 x. At
    // 128 kbit/s and 44100 Hz that truncates to 417, or 418 with padding.
    at += static_cast<std::size_t>((lsf ? 72 : 144) * kbps * 1000 / rate + padding);
  }
  // Overshooting means a truncated last frame; one to three stray bytes at the end fail here too.
  EXPECT_EQ(at, s.size()) << "the last frame is cut short";
  return frames;
}

}  // namespace host_test
