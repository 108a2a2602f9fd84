// SPDX-License-Identifier: GPL-2.0-or-later
// Running mpadec-host in-process against the real plug-in, in a scratch directory per test.
#ifndef MPADEC_TESTS_HOST_HOST_TEST_UTIL_H
#define MPADEC_TESTS_HOST_HOST_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace host_test {

// What one run of the program printed and returned.
struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// The plug-in built with the tests, and the committed sample stream.
std::string PluginPath();
std::string SamplePath();
// tests/host/fixtures/NAME: files with tags, wrappers and information frames.
std::string HostFixturePath(const std::string& name);

// Runs the program with `args` (no program name), not on a terminal.
RunResult RunHost(const std::vector<std::string>& args);
// The same with "--plugin PluginPath()" in front.
RunResult RunWithPlugin(const std::vector<std::string>& args);

// Each test gets an empty directory of its own, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path inside the scratch directory.
  std::string Path(const std::string& name) const;
  // Writes `bytes` to the scratch file `name` and returns its path.
  std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) const;
  std::string WriteText(const std::string& name, const std::string& text) const;
  // Names in the scratch directory, sorted.
  std::vector<std::string> Listing() const;

  std::filesystem::path dir_;
};

// A scratch directory with a whole decode to raw PCM: for tests that compare outputs byte for
// byte (ranges, -j).
class RawDecodeTest : public ScratchTest {
 protected:
  // Decodes `in` to raw PCM with `options` and returns the PCM.
  std::vector<std::uint8_t> DecodeRaw(const std::string& in,
                                      const std::vector<std::string>& options = {});

  int runs_ = 0;
};

// The seconds of sample `s` at `rate`, as text that names exactly that sample.
std::string SecondsOfSample(std::int64_t s, std::uint32_t rate);

int ProcessId();

// Offsets of the frames of a layer III stream that starts with a frame and holds nothing else,
// found by walking the headers (MPEG-1, 2 and 2.5; no free format); a failure and nothing for a
// stream that is not so.
std::vector<std::size_t> Layer3Frames(const std::vector<std::uint8_t>& stream);

// Number of lines in `text` (a last line without a newline counts).
int LineCount(const std::string& text);

}  // namespace host_test

#endif  // MPADEC_TESTS_HOST_HOST_TEST_UTIL_H
