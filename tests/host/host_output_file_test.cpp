// SPDX-License-Identifier: GPL-2.0-or-later
// The host's file primitives on their own: names of temporary files, the comparison of two
// destinations, and publishing a temporary file when another writer got there first.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/system_file.h"
#include "host_test_util.h"
#include "test_data.h"

namespace host_test {
namespace {

using mpadec_test::Bytes;
using mpadec_test::ReadFile;

class HostOutputFileTest : public ScratchTest {
 protected:
  // A temporary file for `path` holding `text`.
  void Fill(host::TemporaryFile& file, const std::string& text) {
    std::string reason;
    ASSERT_TRUE(file.created());
    ASSERT_TRUE(file.file().write(text.data(), text.size(), reason)) << reason;
  }
  std::string Text(const std::string& path) {
    Bytes bytes;
    EXPECT_TRUE(ReadFile(path, &bytes)) << path;
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_F(HostOutputFileTest, TemporaryNamesAreShortUniqueAndBesideTheOutput) {
  const std::string out = Path(std::string(250, 'n') + ".wav");
  std::string reason;
  host::TemporaryFile a(out, -1, reason);
  host::TemporaryFile b(out, -1, reason);
  ASSERT_TRUE(a.created() && b.created()) << reason;
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(host::directoryOf(a.path()), host::directoryOf(out));
  EXPECT_LE(host::nameOf(a.path()).size(), 40u) << a.path();
  EXPECT_EQ(host::nameOf(a.path()).rfind("." + std::string(16, 'n') + ".", 0), 0u) << a.path();
  // Destroyed unpublished, they are gone.
}

TEST_F(HostOutputFileTest, UnpublishedTemporaryFilesAreRemoved) {
  {
    std::string reason;
    host::TemporaryFile a(Path("out.wav"), -1, reason);
    Fill(a, "partial");
  }
  EXPECT_TRUE(Listing().empty());
}

// Two writers of one name: the second to publish finds a file it did not note and fails,
// leaving the first one's file and none of its own.
TEST_F(HostOutputFileTest, APublishLosingTheRaceLeavesTheWinnersFile) {
  const std::string out = Path("same.wav");
  std::string reason;
  const host::FileIdentity noted = host::linkIdentityOf(out);  // none yet
  host::TemporaryFile first(out, -1, reason);
  host::TemporaryFile second(out, -1, reason);
  Fill(first, "first");
  Fill(second, "second");
  ASSERT_TRUE(first.publish(noted, reason)) << reason;
  EXPECT_FALSE(second.publish(noted, reason));
  EXPECT_NE(reason.find("another program"), std::string::npos) << reason;
  EXPECT_EQ(Text(out), "first");
  EXPECT_EQ(Listing(), std::vector<std::string>{"same.wav"});

  // An older file replaced during the run counts the same.
  const host::FileIdentity older = host::linkIdentityOf(out);
  host::TemporaryFile late(out, -1, reason);
  Fill(late, "late");
  WriteText("other.wav", "someone else");
  std::filesystem::rename(Path("other.wav"), out);
  EXPECT_FALSE(late.publish(older, reason));
  EXPECT_EQ(Text(out), "someone else");
  EXPECT_EQ(Listing(), std::vector<std::string>{"same.wav"});
}

TEST_F(HostOutputFileTest, DestinationsAreComparedByDirectoryAndName) {
  std::filesystem::create_directory(Path("d"));
  WriteText("d/x.wav", "x");
  std::filesystem::create_hard_link(Path("d/x.wav"), Path("hard.wav"));
  const struct {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
    {Path("d/out.wav"), Path("d/./out.wav"), true},  // not there yet
    {Path("d/out.wav"), Path("d/../d/out.wav"), true},
    {Path("d/out.wav"), Path("d/out.csv"), false},
    {Path("d/x.wav"), Path("hard.wav"), true},  // one file, two names
    {Path("d/x.wav"), Path("x.wav"), false},
    {"-", "-", true},
    {"-", Path("d/x.wav"), false},
#if defined(_WIN32)
    {Path("d/out.wav"), Path("D/OUT.WAV"), true},
#endif
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::sameDestination(c.a, c.b), c.same) << c.a << " / " << c.b;
  }
}

}  // namespace
}  // namespace host_test
