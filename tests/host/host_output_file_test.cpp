// SPDX-License-Identifier: GPL-2.0-or-later
// The host's file primitives on their own: names of temporary files, what a name leads to,
// the comparison of two destinations, publishing a temporary file when another writer got
// there first, and the bytes that reading an input and writing an output move, whatever the
// pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "files/input_file.h"
#include "files/system_file.h"
#include "host_test_util.h"
#include "output/output_file.h"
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

Bytes Pattern(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + i / 977);
  return bytes;
}

// What a name leads to, asked at once, is what the separate questions answer: for a missing
// name, a file, a directory, a device, and (where links can be made) links to each and a
// dangling one. Opened, the same file tells the same identity, and its size when it can seek.
TEST_F(HostOutputFileTest, TheFactsOfANameAreThoseOfTheSeparateQuestions) {
  const std::string file = WriteText("file.raw", "12345");
  std::filesystem::permissions(file, std::filesystem::perms(0640));
  std::filesystem::create_directory(Path("dir"));
#if defined(_WIN32)
  const std::string device = "NUL";
#else
  const std::string device = "/dev/null";
#endif
  std::vector<std::string> names = {Path("missing.raw"), file, Path("dir"), device};
  std::error_code error;
  for (const std::string& target : {file, Path("dir"), Path("gone")}) {
    const std::string link = target + ".link";
    std::filesystem::create_symlink(target, link, error);
    if (!error) names.push_back(link);
  }
  for (const std::string& name : names) {
    const host::PathFacts facts = host::factsOf(name);
    EXPECT_EQ(facts.kind, host::kindOf(name)) << name;
    EXPECT_EQ(facts.identity.known, host::identityOf(name).known) << name;
    EXPECT_TRUE(!facts.identity.known || facts.identity == host::identityOf(name)) << name;
    EXPECT_EQ(facts.link.known, host::linkIdentityOf(name).known) << name;
    EXPECT_TRUE(!facts.link.known || facts.link == host::linkIdentityOf(name)) << name;
#if !defined(_WIN32)
    EXPECT_EQ(facts.permissions, facts.kind == host::PathKind::kRegular ? 0640 : -1) << name;
#endif
  }
  std::FILE* opened = host::openFile(file, "rb");
  ASSERT_NE(opened, nullptr);
  const host::StreamFacts facts = host::factsOf(opened);
  std::fclose(opened);
  EXPECT_TRUE(facts.identity == host::identityOf(file));
  EXPECT_TRUE(facts.seekable && !facts.directory);
  EXPECT_EQ(facts.size, 5);
}

constexpr std::size_t kMiB = 1024 * 1024;

// Pieces of every size around the output's write size, and an overwrite in the middle, give the
// file the bytes written, in order.
TEST_F(HostOutputFileTest, AnOutputHoldsTheBytesWrittenWhateverThePieces) {
  const std::vector<std::vector<std::size_t>> cases = {
      {1, 44, 48384, 48384},
      {kMiB - 1, 1, kMiB, 7},
      {3, kMiB, 2 * kMiB + 5, 1},
      {3 * kMiB},
      {kMiB + 1, kMiB - 2, 64 * 1024, 0, 1},
  };
  int n = 0;
  for (const auto& pieces : cases) {
    const std::string path = Path("out" + std::to_string(n++) + ".raw");
    std::size_t total = 0;
    for (const std::size_t piece : pieces) total += piece;
    Bytes want = Pattern(total);
    {
      host::OutputFile out(path, {});
      std::size_t at = 0;
      for (const std::size_t piece : pieces) {
        out.write(want.data() + at, piece);
        at += piece;
      }
      const std::uint8_t mark[3] = {0xAA, 0xBB, 0xCC};
      out.writeAt(static_cast<std::int64_t>(total / 2), mark, sizeof mark);
      out.write(want.data(), 2);
      out.commit();
    }
    want[total / 2] = 0xAA;
    want[total / 2 + 1] = 0xBB;
    want[total / 2 + 2] = 0xCC;
    want.insert(want.end(), want.begin(), want.begin() + 2);
    Bytes got;
    ASSERT_TRUE(ReadFile(path, &got)) << path;
    EXPECT_TRUE(got == want) << path << ": " << got.size() << " bytes, " << want.size()
                             << " written";
  }
}

// A file read whole when opened (up to 1 MiB) and one read through the system give the same
// bytes for the same reads and seeks, up to the end of the file.
TEST_F(HostOutputFileTest, AnInputGivesItsBytesWhetherHeldWholeOrNot) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kMiB - 1, kMiB, kMiB + 1}) {
    const Bytes bytes = Pattern(size);
    const std::string path = WriteFile("in" + std::to_string(size) + ".mp3", bytes);
    host::InputFile file(path);
    ASSERT_EQ(file.size(), static_cast<std::int64_t>(size));
    EXPECT_FALSE(file.streaming());
    for (const std::int64_t offset : {std::int64_t{0}, std::int64_t{5}, std::int64_t(size / 2),
                                      std::int64_t(size) - 3, std::int64_t(size) + 10}) {
      if (offset < 0) continue;
      Bytes got(4099);
      const bool whole = file.readAt(offset, got.data(), got.size());
      const std::int64_t start = std::min<std::int64_t>(offset, static_cast<std::int64_t>(size));
      const auto left = static_cast<std::size_t>(static_cast<std::int64_t>(size) - start);
      EXPECT_EQ(whole, left >= got.size()) << size << " at " << offset;
      if (offset > static_cast<std::int64_t>(size)) continue;
      got.resize(std::min(left, got.size()));
      Bytes again(got.size());
      file.seek(offset);
      EXPECT_EQ(file.read(again.data(), again.size()), again.size());
      const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(start);
      EXPECT_TRUE(std::equal(got.begin(), got.end(), from)) << size << " at " << offset;
      EXPECT_TRUE(again == got) << size << " at " << offset;
    }
  }
}

}  // namespace
}  // namespace host_test
