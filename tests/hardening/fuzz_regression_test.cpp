// SPDX-License-Identifier: GPL-2.0-or-later
// Replays saved inputs through the fuzz targets' own code (fuzz/*_target.cpp, every target of
// the build): the findings of earlier fuzz runs (regressions/<target>), the targets' committed
// seeds (fuzz/corpus/<target>), the libmad fault inputs (regressions/libmad), and the head of
// every fixture, host fixture and compliance stream. Every input goes through every target. A
// target that finds a broken promise aborts, which fails the test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../conformance/streams.h"
#include "fuzz_targets.h"
#include "test_data.h"

namespace {

const char* const kRegressionInputs[] = {
#include "regression_inputs.inc"
    nullptr,
};

// The host's files with tags, wrappers and information frames (tests/host/fixtures).
const char* const kHostFixtures[] = {
    "ape-id3v1-end.mp3",      "bare.mp3",          "id3v22-then-v24.mp3", "id3v23-apic.mp3",
    "id3v23-utf16-title.mp3", "id3v24-footer.mp3", "lame-vbr-22k.mp3",    "lame-vbr-44k.mp3",
    "riff-mp3.wav",           "seek-vbr.mp3",
};

// Inputs longer than this are cut, as the fuzz runs cut them.
constexpr std::size_t kMaxInput = 16384;

void Replay(const std::string& path) {
  mpadec_test::Bytes bytes;
  ASSERT_TRUE(mpadec_test::ReadFile(path, &bytes)) << path;
  if (bytes.size() > kMaxInput) bytes.resize(kMaxInput);
  SCOPED_TRACE(path);
  for (const NamedFuzzTarget& target : kFuzzTargets) {
    SCOPED_TRACE(target.name);
    target.run(bytes.data(), bytes.size());
  }
}

TEST(FuzzRegression, SavedInputsPass) {
  int replayed = 0;
  for (const char* const* path = kRegressionInputs; *path != nullptr; ++path, ++replayed)
    Replay(*path);
  EXPECT_GT(replayed, 0);
}

TEST(FuzzRegression, StreamHeadsPass) {
  for (const mpadec_test::Fixture& f : mpadec_test::kFixtures)
    Replay(mpadec_test::FixturePath(f.name));
  for (const char* name : mpadec_test::kComplianceStreams)
    Replay(mpadec_test::ConformancePath(std::string(name) + ".bit"));
  for (const char* name : mpadec_test::kRobustnessStreams)
    Replay(mpadec_test::ConformancePath(name));
  for (const char* name : kHostFixtures) Replay(std::string(MPADEC_HOST_FIXTURE_DIR) + "/" + name);
}

}  // namespace
