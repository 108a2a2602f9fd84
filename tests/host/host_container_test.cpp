// SPDX-License-Identifier: GPL-2.0-or-later
// The host's reading of what lies around a stream: ID3v2 text, tag sizes, information frames,
// the timeline, PCM trimming, and files whose sizes lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "files/container.h"
#include "files/info_frame.h"
#include "host_test_util.h"
#include "session/decode_session.h"
#include "session/pcm_trim.h"
#include "session/timeline.h"
#include "test_data.h"

namespace host_test {
namespace {

using mpadec_test::Bytes;
using mpadec_test::ReadFile;

Bytes B(std::initializer_list<int> values) {
  Bytes bytes;
  for (const int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  return bytes;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

Bytes Syncsafe(std::uint32_t n) {
  return B({static_cast<int>((n >> 21) & 0x7F), static_cast<int>((n >> 14) & 0x7F),
            static_cast<int>((n >> 7) & 0x7F), static_cast<int>(n & 0x7F)});
}

Bytes Id3Header(int major, int flags, std::uint32_t size) {
  return Concat({Text("ID3"), B({major, 0, flags}), Syncsafe(size)});
}

// A version 2.3 frame (plain 32-bit size).
Bytes Frame23(const std::string& id, const Bytes& body) {
  const auto n = static_cast<std::uint32_t>(body.size());
  return Concat({Text(id),
                 B({static_cast<int>(n >> 24), static_cast<int>((n >> 16) & 0xFF),
                    static_cast<int>((n >> 8) & 0xFF), static_cast<int>(n & 0xFF), 0, 0}),
                 body});
}

TEST(Id3TextTest, EncodingsComeOutAsUtf8) {
  const struct {
    const char* what;
    Bytes body;
    std::string text;
  } cases[] = {
      {"latin-1", B({0, 'C', 'a', 'f', 0xE9, 0, 'x'}), "Caf\xC3\xA9"},
      {"utf-16 le bom", B({1, 0xFF, 0xFE, 'H', 0, 'i', 0}), "Hi"},
      {"utf-16 be bom", B({1, 0xFE, 0xFF, 0, 'H', 0, 'i', 0, 0, 0, 'x'}), "Hi"},
      {"utf-16 surrogate pair", B({1, 0xFF, 0xFE, 0x3C, 0xD8, 0xB5, 0xDF}), "\xF0\x9F\x8E\xB5"},
      {"utf-16 lone surrogate", B({1, 0xFF, 0xFE, 0x3C, 0xD8, 'a', 0}),
       "\xEF\xBF\xBD"
       "a"},
      {"utf-16 odd byte", B({1, 0xFF, 0xFE, 'a', 0, 'b'}), "a"},
      {"utf-16be", B({2, 0, 0xC5, 0, 's', 0, 'e'}), "\xC3\x85se"},
      {"utf-8 with bom", B({3, 0xEF, 0xBB, 0xBF, 'G', 'r', 0xC3, 0xBC, 0}), "Gr\xC3\xBC"},
      {"utf-8 malformed", B({3, 'a', 0xC3, 'b', 0xF0, 0x9F}),
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"utf-8 overlong", B({3, 0xC0, 0xAF}), "\xEF\xBF\xBD\xEF\xBF\xBD"},
      // Controls are kept as text (ESC, and 0x9B: ISO-8859-1 for the C1 control CSI); whoever
      // prints them escapes them.
      {"controls", B({0, 'a', 0x1B, '[', '2', 'J', 0x9B}), "a\x1B[2J\xC2\x9B"},
      {"unknown encoding", B({4, 'a'}), ""},
      {"empty", B({}), ""},
      {"encoding only", B({1}), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(host::id3TextToUtf8(c.body.data(), c.body.size()), c.text);
  }
}

TEST(Id3TagSizeTest, HeadersAndFooters) {
  EXPECT_EQ(host::id3v2TagSize(Id3Header(3, 0, 100).data()), 110);
  EXPECT_EQ(host::id3v2TagSize(Id3Header(2, 0, 0).data()), 10);
  EXPECT_EQ(host::id3v2TagSize(Id3Header(4, 0x10, 0x0FFFFFFF).data()), 0x0FFFFFFF + 20);
  EXPECT_EQ(host::id3v2TagSize(Id3Header(3, 0x10, 5).data()), 15);  // no footer before 2.4
  EXPECT_EQ(host::id3v2TagSize(Id3Header(5, 0, 5).data()), 0);
  EXPECT_EQ(host::id3v2TagSize(Id3Header(1, 0, 5).data()), 0);
  Bytes notSyncsafe = Id3Header(3, 0, 5);
  notSyncsafe[9] = 0x80;
  EXPECT_EQ(host::id3v2TagSize(notSyncsafe.data()), 0);
  EXPECT_EQ(host::id3v2TagSize(Text("ID4\x03\x00\x00\x00\x00\x00\x05").data()), 0);

  Bytes footer = Id3Header(4, 0x10, 100);
  footer[0] = '3', footer[1] = 'D', footer[2] = 'I';
  EXPECT_EQ(host::id3v2FooterTagSize(footer.data()), 120);
  EXPECT_EQ(host::id3v2FooterTagSize(Id3Header(4, 0x10, 100).data()), 0);
}

TEST(Id3FramesTest, UnsynchronisationExtendedHeadersAndFrameFlags) {
  // 2.3, whole tag unsynchronised: the title's FF is followed by a stuffed 00.
  {
    // Frame sizes count the bytes before the stuffing.
    const Bytes plain =
        Concat({Frame23("TIT2", B({0, 'a', 0xFF, 'b'})), Frame23("TPE1", B({0, 'x'}))});
    Bytes body;
    for (const std::uint8_t b : plain) {
      body.push_back(b);
      if (b == 0xFF) body.push_back(0x00);
    }
    const Bytes tag = Concat({Id3Header(3, 0x80, static_cast<std::uint32_t>(body.size())), body});
    host::Id3v2Tag t;
    t.size = static_cast<std::int64_t>(tag.size());
    host::readId3v2Frames(tag, t);
    EXPECT_EQ(t.text.title,
              "a\xC3\xBF"
              "b");
    EXPECT_EQ(t.text.artist, "x");
  }
  // 2.3 extended header (its size leaves out its own 4 bytes), then a title.
  {
    const Bytes body = Concat({B({0, 0, 0, 6, 0, 0, 0, 0, 0, 0}), Frame23("TIT2", B({0, 'T'}))});
    const Bytes tag = Concat({Id3Header(3, 0x40, static_cast<std::uint32_t>(body.size())), body});
    host::Id3v2Tag t;
    t.size = static_cast<std::int64_t>(tag.size());
    host::readId3v2Frames(tag, t);
    EXPECT_EQ(t.text.title, "T");
  }
  // 2.4: a frame with a data length indicator and its own unsynchronisation; a compressed
  // artist frame is skipped, the next one read.
  {
    const Bytes title = Concat(
        {Text("TIT2"), Syncsafe(9), B({0, 0x03}), Syncsafe(4), B({3, 'o', 0xFF, 0x00, 'k'})});
    const Bytes compressed =
        Concat({Text("TPE1"), Syncsafe(6), B({0, 0x09}), Syncsafe(1), B({0x78, 0x9C})});
    const Bytes artist = Concat({Text("TPE1"), Syncsafe(3), B({0, 0}), B({3, 'm', 'e'})});
    const Bytes body = Concat({title, compressed, artist, B({0, 0, 0, 0})});
    const Bytes tag = Concat({Id3Header(4, 0, static_cast<std::uint32_t>(body.size())), body});
    host::Id3v2Tag t;
    t.size = static_cast<std::int64_t>(tag.size());
    host::readId3v2Frames(tag, t);
    EXPECT_EQ(t.text.title, "o\xEF\xBF\xBDk");  // FF alone is no UTF-8
    EXPECT_EQ(t.text.artist, "me");
  }
  // Frames claiming more than the tag, and a tag cut short: nothing read, nothing past the end.
  {
    const Bytes body = Frame23("TIT2", B({0, 'a', 'b', 'c'}));
    Bytes tag = Concat({Id3Header(3, 0, static_cast<std::uint32_t>(body.size())), body});
    tag[17] = 0x7F;  // frame size far beyond the tag
    host::Id3v2Tag t;
    t.size = static_cast<std::int64_t>(tag.size());
    host::readId3v2Frames(tag, t);
    EXPECT_EQ(t.text.title, "");
    const Bytes good = Concat({Id3Header(3, 0, static_cast<std::uint32_t>(body.size())), body});
    for (std::size_t cut = 0; cut < good.size(); ++cut) {
      host::Id3v2Tag u;
      u.size = static_cast<std::int64_t>(good.size());
      host::readId3v2Frames(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut)),
                            u);
      EXPECT_EQ(u.text.title, "") << cut;
    }
  }
}

// A silent MPEG-1 layer III frame (128 kbit/s, 44.1 kHz, 417 bytes) carrying a Xing header at
// `offset` from its start, with frames, bytes and table of contents, and a LAME tag.
Bytes XingFrame(int header3, std::size_t offset, const char* id, bool lame) {
  Bytes f(417, 0);
  f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x90, f[3] = static_cast<std::uint8_t>(header3);
  std::memcpy(&f[offset], id, 4);
  f[offset + 7] = 7;                             // frames, bytes, TOC
  f[offset + 11] = 100;                          // 100 frames
  f[offset + 14] = 0x9C, f[offset + 15] = 0x40;  // 40000 bytes
  for (int i = 0; i < 100; ++i) f[offset + 16 + i] = static_cast<std::uint8_t>(i * 256 / 100);
  if (lame) {
    const std::size_t tag = offset + 116;
    std::memcpy(&f[tag], "LAME3.100", 9);
    f[tag + 21] = 0x24, f[tag + 22] = 0x02, f[tag + 23] = 0x10;  // delay 576, padding 528
    // The tag's CRC-16 (polynomial 0x8005, reflected) of the frame up to it.
    unsigned crc = 0;
    for (std::size_t i = 0; i < tag + 34; ++i) {
      crc ^= f[i];
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    f[tag + 34] = static_cast<std::uint8_t>(crc >> 8);
    f[tag + 35] = static_cast<std::uint8_t>(crc);
  }
  return f;
}

TEST(InfoFrameTest, XingInfoVbriAndLameTag) {
  {
    const Bytes f = XingFrame(0x64, 36, "Xing", true);  // joint stereo: 32 bytes of side info
    const auto info = host::parseInfoFrame(f.data(), f.size());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, host::InfoKind::kXing);
    EXPECT_EQ(*info->frames, 100u);
    EXPECT_EQ(*info->bytes, 40000u);
    EXPECT_EQ(info->toc.size(), 100u);
    EXPECT_TRUE(info->lame);
    EXPECT_EQ(info->encoder, "LAME3.100");
    EXPECT_EQ(info->encoderDelay, 576);
    EXPECT_EQ(info->padding, 528);
    // (40000 - 417) bytes over 100 frames of 1152 samples at 44.1 kHz.
    EXPECT_EQ(host::averageBitRate(*info, 40000), 121223u);
    // A byte count beyond the stream is not believed.
    EXPECT_EQ(host::averageBitRate(*info, 20417), 61250u);
  }
  {
    const Bytes f = XingFrame(0xC4, 21, "Info", false);  // mono: 17 bytes of side info
    const auto info = host::parseInfoFrame(f.data(), f.size());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, host::InfoKind::kInfo);
    EXPECT_FALSE(host::isVariableBitRate(*info));
    EXPECT_FALSE(info->lame);
  }
  {
    Bytes f(417, 0);
    f[0] = 0xFF, f[1] = 0xFB, f[2] = 0x90, f[3] = 0x64;
    std::memcpy(&f[36], "VBRI", 4);
    f[36 + 12] = 0x10;  // 4096 bytes
    f[36 + 17] = 50;    // 50 frames
    const auto info = host::parseInfoFrame(f.data(), f.size());
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->kind, host::InfoKind::kVbri);
    EXPECT_EQ(*info->frames, 50u);
    EXPECT_EQ(*info->bytes, 4096u);
  }
  {
    // An old encoder's version string where the LAME tag goes: its CRC does not match, and no
    // delay or padding is taken from it.
    Bytes f = XingFrame(0x64, 36, "Xing", true);
    std::memcpy(&f[36 + 116], "LAME3.88 (beta)", 15);
    const auto info = host::parseInfoFrame(f.data(), f.size());
    ASSERT_TRUE(info.has_value());
    EXPECT_FALSE(info->lame);
    EXPECT_EQ(info->encoderDelay, 0);
  }
  // An ordinary frame, a layer II frame with "Xing" in it, and every cut of a Xing frame.
  const Bytes plain(417, 0);
  EXPECT_FALSE(host::parseInfoFrame(plain.data(), plain.size()).has_value());
  Bytes layer2 = XingFrame(0x64, 36, "Xing", true);
  layer2[1] = 0xFD;
  EXPECT_FALSE(host::parseInfoFrame(layer2.data(), layer2.size()).has_value());
  const Bytes whole = XingFrame(0x64, 36, "Xing", true);
  for (std::size_t cut = 0; cut < whole.size(); ++cut) {
    Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
    part.shrink_to_fit();
    const auto info = host::parseInfoFrame(part.data(), part.size());
    if (info && info->lame) {
      EXPECT_GE(cut, 36u + 116u + 36u);
    }
  }
}

TEST(TimelineTest, BitRateAndTableOfContents) {
  const host::Timeline cbr(100, 100 + 160000, 128000, std::nullopt);
  EXPECT_EQ(cbr.timeOfOffset(100), 0);
  EXPECT_EQ(cbr.timeOfOffset(100 + 16000), 10000000);    // 16000 bytes at 128 kbit/s: 1 s
  EXPECT_EQ(cbr.timeOfOffset(100 + 160000), 100000000);  // the end: 10 s
  EXPECT_FALSE(host::Timeline(0, 1000, 0, std::nullopt).known());

  // A table whose first half of the time takes a quarter of the bytes.
  host::InfoFrame info;
  info.kind = host::InfoKind::kXing;
  info.header.samplesPerFrame = 1152;
  info.header.sampleRate = 44100;
  info.header.frameBytes = 417;
  info.frames = 441;  // 11.52 s
  info.bytes = 100000;
  for (int i = 0; i < 100; ++i) {
    info.toc.push_back(static_cast<std::uint8_t>(i < 50 ? i * 64 / 50 : 64 + (i - 50) * 192 / 50));
  }
  const host::Timeline vbr(0, 100000, 128000, info);
  const std::int64_t half = 57600000;  // 5.76 s; at 128 kbit/s the quarter would play at 1.56 s
  EXPECT_NEAR(static_cast<double>(vbr.timeOfOffset(25000)), static_cast<double>(half), 1.0);
  // Each entry's byte plays at its percent of the time, and times between them rise.
  std::int64_t previous = -1;
  for (int i = 0; i < 100; ++i) {
    const std::int64_t offset = std::int64_t{info.toc[static_cast<std::size_t>(i)]} * 100000 / 256;
    const std::int64_t t = vbr.timeOfOffset(offset);
    EXPECT_NEAR(static_cast<double>(t), static_cast<double>(i) * 1152000, 20000.0) << i;
    EXPECT_GT(t, previous) << i;
    previous = t;
  }
  // A table that falls is not used; the average bit rate is.
  info.toc[10] = 255;
  const host::Timeline broken(0, 100000, 128000, info);
  for (const std::int64_t offset : {0, 25000, 99999}) {
    EXPECT_EQ(broken.timeOfOffset(offset),
              host::mediaTimeOfOffset(offset, host::averageBitRate(info, 100000)))
        << offset;
  }
}

// A frame count is believed only when the audio bytes hold that many frames of a possible
// size: 104 to 1045 bytes for MPEG-1 layer III at 44.1 kHz, 26 to 523 for MPEG-2 at 22.05 kHz.
TEST(InfoFrameTest, FrameCountMustFitTheStreamBytes) {
  const struct {
    host::MpegVersion version;
    std::uint32_t rate;
    std::optional<std::uint32_t> frames;
    std::int64_t streamBytes;
    bool fits;
  } cases[] = {
      {host::MpegVersion::kMpeg1, 44100, 100, 417 + 100 * 104, true},
      {host::MpegVersion::kMpeg1, 44100, 100, 417 + 100 * 104 - 1, false},
      {host::MpegVersion::kMpeg1, 44100, 100, 417 + 100 * 1045, true},
      {host::MpegVersion::kMpeg1, 44100, 100, 417 + 100 * 1045 + 1, false},
      {host::MpegVersion::kMpeg1, 44100, 0, 40000, false},
      {host::MpegVersion::kMpeg1, 44100, std::nullopt, 40000, false},
      {host::MpegVersion::kMpeg1, 44100, 3, 40000, false},
      {host::MpegVersion::kMpeg1, 44100, 4294967295u, 40000, false},
      {host::MpegVersion::kMpeg1, 44100, 100, 417, false},
      {host::MpegVersion::kMpeg1, 44100, 100, -1, false},
      {host::MpegVersion::kMpeg2, 22050, 100, 417 + 100 * 26, true},
      {host::MpegVersion::kMpeg2, 22050, 100, 417 + 100 * 26 - 1, false},
      {host::MpegVersion::kMpeg2, 22050, 100, 417 + 100 * 523, true},
      {host::MpegVersion::kMpeg2, 22050, 100, 417 + 100 * 523 + 1, false},
  };
  for (const auto& c : cases) {
    host::InfoFrame info;
    info.header.version = c.version;
    info.header.layer = 3;
    info.header.sampleRate = c.rate;
    info.header.samplesPerFrame = c.version == host::MpegVersion::kMpeg1 ? 1152 : 576;
    info.header.frameBytes = 417;
    info.frames = c.frames;
    EXPECT_EQ(host::frameCountFits(info, c.streamBytes), c.fits)
        << static_cast<int>(c.version) << " " << c.rate << " " << c.frames.value_or(0) << " "
        << c.streamBytes;
    if (!c.fits) {
      EXPECT_EQ(host::averageBitRate(info, c.streamBytes), 0u);
    }
  }
}

// A table whose first entry is not 0 puts the bytes before it at time 0, never before.
TEST(TimelineTest, BytesBeforeTheFirstTableEntryPlayAtTimeZero) {
  host::InfoFrame info;
  info.header.version = host::MpegVersion::kMpeg1;
  info.header.layer = 3;
  info.header.samplesPerFrame = 1152;
  info.header.sampleRate = 44100;
  info.header.frameBytes = 417;
  info.frames = 441;
  for (int i = 0; i < 100; ++i) info.toc.push_back(static_cast<std::uint8_t>(40 + i * 2));
  const host::Timeline timeline(0, 100000, 128000, info);
  // The table's first entry lies at byte 15625: all before it plays at time 0.
  EXPECT_EQ(timeline.timeOfOffset(15000), 0);
  std::int64_t previous = 0;
  for (std::int64_t offset = 0; offset <= 100000; offset += 500) {
    const std::int64_t t = timeline.timeOfOffset(offset);
    EXPECT_GE(t, previous) << offset;
    previous = t;
  }
  EXPECT_EQ(timeline.timeOfOffset(0), 0);
}

// `input` through a trimmer of `plan` in pieces of `piece` bytes; the bytes it passes on. Each
// add passes on one piece, of the bytes that it decides are kept: those that lie endBytes
// before the end of what was added, within the kept range (what a sum over pieces relies on).
// The piece comes in at most two parts, the first marked, which stays valid until the second.
Bytes Trimmed(const host::TrimPlan& plan, const Bytes& input, std::size_t piece) {
  host::PcmTrimmer trimmer(plan);
  Bytes got;
  const std::uint64_t limit = plan.keepBytes < 0
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : plan.startBytes + static_cast<std::uint64_t>(plan.keepBytes);
  std::uint64_t decidedBefore = 0;
  for (std::size_t at = 0; at < input.size(); at += piece) {
    const std::size_t n = std::min(piece, input.size() - at);
    const std::uint8_t* first = nullptr;
    std::size_t firstSize = 0;
    int parts = 0;
    std::size_t passed = 0;
    trimmer.add(input.data() + at, n, [&](const std::uint8_t* d, std::size_t size, bool more) {
      ++parts;
      if (more) {
        EXPECT_EQ(parts, 1) << "only a first part continues";
        first = d;
        firstSize = size;
        return;
      }
      got.insert(got.end(), first, first + firstSize);
      got.insert(got.end(), d, d + size);
      passed += firstSize + size;
    });
    EXPECT_LE(parts, 2);
    EXPECT_TRUE(parts == 0 || passed != 0);
    const std::uint64_t end = at + n;
    const std::uint64_t kept =
        end > plan.endBytes ? std::min<std::uint64_t>(end - plan.endBytes, limit) : 0;
    const std::uint64_t decided = std::max<std::uint64_t>(kept, plan.startBytes) - plan.startBytes;
    EXPECT_EQ(passed, decided - decidedBefore) << "add at " << at;
    decidedBefore = decided;
  }
  return got;
}

TEST(PcmTrimTest, DropsTheStartAndHoldsBackTheEndAcrossPieces) {
  host::TrimPlan plan;
  plan.startBytes = 10;
  plan.endBytes = 6;
  Bytes input(100);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(i);
  const Bytes expected(input.begin() + 10, input.end() - 6);
  for (const std::size_t piece : {1, 3, 5, 6, 7, 10, 16, 100}) {
    SCOPED_TRACE(piece);
    EXPECT_TRUE(Trimmed(plan, input, piece) == expected);
  }
  // Nothing held back: every piece goes on whole, in one part.
  host::TrimPlan none;
  none.startBytes = 10;
  for (const std::size_t piece : {1, 7, 100}) {
    SCOPED_TRACE(piece);
    EXPECT_TRUE(Trimmed(none, input, piece) == Bytes(input.begin() + 10, input.end()));
  }
  // A limit behind the start, with the end held back as well: the limit counts from the start,
  // and the end is dropped only where it reaches into what the limit keeps.
  const struct {
    std::int64_t keep;
    std::size_t to;
  } limits[] = {{50, 60}, {84, 94}, {200, 94}, {0, 10}};
  for (const auto& limit : limits) {
    for (const std::size_t piece : {1, 7, 100}) {
      SCOPED_TRACE(std::to_string(limit.keep) + " in pieces of " + std::to_string(piece));
      host::TrimPlan limited = plan;
      limited.keepBytes = limit.keep;
      EXPECT_TRUE(Trimmed(limited, input, piece) ==
                  Bytes(input.begin() + 10, input.begin() + static_cast<std::ptrdiff_t>(limit.to)));
    }
  }
  // More to trim than there is: nothing.
  plan.startBytes = 60;
  plan.endBytes = 60;
  EXPECT_TRUE(Trimmed(plan, input, 100).empty());
  EXPECT_TRUE(Trimmed(plan, input, 9).empty());
}

class HostileFileTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    ASSERT_TRUE(ReadFile(HostFixturePath("bare.mp3"), &bare_));
    const RunResult r =
        RunWithPlugin({"decode", HostFixturePath("bare.mp3"), "-o", Path("bare.raw"), "--raw"});
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(ReadFile(Path("bare.raw"), &barePcm_));
  }
  Bytes bare_;
  Bytes barePcm_;
};

// An ID3v2.4 tag appended behind the audio is found by its footer. Sizes that point beyond the
// file, or cannot be true, neither crash nor mislead: what can be told apart from the audio is
// kept from the decoder, and the rest is left to the plug-in.
TEST_F(HostileFileTest, AppendedTagsAndLyingSizes) {
  const std::string kJunkBehind =
      "  damage: at 0.549 s (byte 8777): the 32 bytes behind the last frame are no frame of the "
      "stream\n";
  const Bytes apeFooterHuge = Concat(
      {Text("APETAGEX"), B({0xD0, 0x07, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 0, 0, 0, 0x80}),
       Bytes(8, 0)});
  const Bytes riffHead = Concat({Text("RIFF"), B({0xFF, 0xFF, 0xFF, 0xFF}), Text("WAVE"),
                                 Text("fmt "), B({2, 0, 0, 0, 0x55, 0})});
  const Bytes endTitle = Concat({Text("TIT2"), Syncsafe(5), B({0, 0}), B({3, 'E', 'n', 'd', 0})});
  Bytes appended =
      Concat({Id3Header(4, 0x10, static_cast<std::uint32_t>(endTitle.size())), endTitle,
              Id3Header(4, 0x10, static_cast<std::uint32_t>(endTitle.size()))});
  std::memcpy(&appended[appended.size() - 10], "3DI", 3);
  const struct {
    const char* what;
    Bytes file;
    std::string probe;  // the lines the probe shows beyond the stream's and its duration
  } decodable[] = {
      {"appended id3v2.4 tag", Concat({bare_, appended}),
       "  ID3v2.4.0 tag at the end, 35 bytes with footer, title \"End\"\n"},
      {"frame beyond its tag",
       Concat({Id3Header(3, 0, 20), Text("TIT2"), B({0x7F, 0xFF, 0xFF, 0xFF, 0, 0}), Bytes(10, 0),
               bare_}),
       "  ID3v2.3.0 tag at byte 0, 30 bytes\n"},
      // An unbelievable tag's bytes go to the plug-in: no frame, so damage.
      {"ape footer claiming 4 GB", Concat({bare_, apeFooterHuge}), kJunkBehind},
      {"ape footer claiming less than itself",
       Concat({bare_, Text("APETAGEX"), B({0xD0, 0x07, 0, 0, 4, 0, 0, 0}), Bytes(16, 0)}),
       kJunkBehind},
      {"riff data size beyond the file",
       Concat({riffHead, Text("data"), B({0xFF, 0xFF, 0xFF, 0x7F}), bare_}),
       "  RIFF/WAVE file, format tag 0x0055: the stream is its data chunk, bytes 30 to 8807\n"},
      {"riff data size zero", Concat({riffHead, Text("data"), B({0, 0, 0, 0}), bare_}),
       "  RIFF/WAVE file, format tag 0x0055: the stream is its data chunk, bytes 30 to 8807\n"},
      // Read as ISO-8859-1, as ID3v1 is: FF is y with diaeresis.
      {"id3v1 full of sync bytes", Concat({bare_, Text("TAG"), Bytes(125, 0xFF)}),
       "  ID3v1 tag at the end, title \"" + Repeat("\xC3\xBF", 30) + "\", artist \"" +
           Repeat("\xC3\xBF", 30) + "\", album \"" + Repeat("\xC3\xBF", 30) + "\", year \"" +
           Repeat("\xC3\xBF", 4) + "\", comment \"" + Repeat("\xC3\xBF", 30) + "\"\n"},
  };
  for (const auto& c : decodable) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteFile("in.mp3", c.file);
    const RunResult probe = RunWithPlugin({"probe", in});
    EXPECT_EQ(probe.status, 0) << probe.err;
    const std::string first =
        in + ": MPEG-1 layer III, 44100 Hz, joint stereo, 128 kbit/s (MP3 File Decoder)\n";
    const std::string duration = "  duration 0.549 s, 24192 samples, 21 frames\n";
    EXPECT_EQ(probe.out,
              first + (c.probe == kJunkBehind ? duration + c.probe : c.probe + duration));
    const RunResult r = RunWithPlugin({"decode", in, "-o", Path("out.raw"), "--raw"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes pcm;
    EXPECT_TRUE(ReadFile(Path("out.raw"), &pcm));
    EXPECT_TRUE(pcm == barePcm_);
  }

  // Files that hold no audio the host can find: a clean failure.
  const struct {
    const char* what;
    Bytes file;
    const char* reason;
  } failing[] = {
      {"tag claiming 256 MB", Concat({Id3Header(4, 0x10, 0x0FFFFFFF), bare_}),
       "no MPEG audio found: the ID3v2 tag at byte 0 claims to reach beyond the end of the file"},
      {"tag header cut short", Text("ID3\x03"), "no MPEG audio found"},
      {"only tags", Concat({Id3Header(3, 0, 0), Id3Header(4, 0, 0), Text("TAG"), Bytes(125, 0)}),
       "no MPEG audio found"},
      {"riff chunk beyond the file", Concat({riffHead, Text("LIST"), B({0xFF, 0xFF, 0xFF, 0xFF})}),
       "no MPEG audio found"},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteFile("bad.mp3", c.file);
    const RunResult r = RunWithPlugin({"decode", in, "-o", Path("bad.wav")});
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
  }
}

// An information frame whose counts are absurd neither crashes the probe nor the timeline, and
// is not believed: the stream is as long as its frames, so a seek far beyond them finds no audio.
TEST_F(HostileFileTest, AbsurdInformationFrameCounts) {
  Bytes f = XingFrame(0x64, 36, "Xing", true);
  for (int i = 0; i < 8; ++i) f[36 + 8 + i] = 0xFF;  // 4294967295 frames and bytes
  const std::string in = WriteFile("absurd.mp3", Concat({f, bare_}));
  const RunResult probe = RunWithPlugin({"probe", in});
  EXPECT_EQ(probe.status, 0) << probe.err;
  EXPECT_NE(probe.out.find("Xing frame: 4294967295 frames"), std::string::npos) << probe.out;
  for (const char* start : {"0", "0.1", "99999"}) {
    SCOPED_TRACE(start);
    const RunResult r =
        RunWithPlugin({"decode", in, "-o", Path("absurd.raw"), "--raw", "--start", start});
    if (std::string(start) == "99999") {
      // Behind the end of the audio, whatever the information frame claims.
      EXPECT_EQ(r.status, 2);
      EXPECT_NE(r.err.find("cannot start at 99999.000 s: the audio ends at 0.549 s"),
                std::string::npos)
          << r.err;
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
    }
  }
}

// An APE footer is 32 bytes that audio can hold too: it is believed only when its items parse
// and the frames end where its tag begins. A fake one (claiming 2000 bytes, or the whole file)
// cuts nothing and is reported as damage; a real one is taken off without a word.
TEST_F(HostileFileTest, AnApeFooterIsBelievedOnlyWhenItsTagHolds) {
  const auto le32 = [](std::uint32_t v) {
    return B({static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
              static_cast<int>((v >> 16) & 0xFF), static_cast<int>(v >> 24)});
  };
  const auto footer = [&](std::uint32_t tagSize, std::uint32_t items) {
    return Concat({Text("APETAGEX"), le32(2000), le32(tagSize), le32(items), le32(0), Bytes(8)});
  };
  const Bytes item = Concat({le32(1), le32(0), Text("Title"), Bytes(1), Text("x")});
  const Bytes real = Concat({item, footer(static_cast<std::uint32_t>(item.size() + 32), 1)});
  const struct {
    const char* name;
    Bytes tail;
    bool believed;
  } cases[] = {
      {"claims 2000 bytes", footer(2000, 1), false},
      {"claims the whole file", footer(static_cast<std::uint32_t>(bare_.size() + 32), 0), false},
      {"items that do not parse",
       Concat({Bytes(item.size(), 0x41), Bytes(real.end() - 32, real.end())}), false},
      {"behind junk, not behind a frame", Concat({Bytes(100, 0x55), real}), false},
      {"a real tag", real, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = WriteFile("ape.mp3", Concat({bare_, c.tail}));
    const RunResult r = RunWithPlugin({"decode", in, "-o", Path("ape.raw"), "--raw"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes pcm;
    ASSERT_TRUE(ReadFile(Path("ape.raw"), &pcm));
    EXPECT_TRUE(pcm == barePcm_) << pcm.size() << " bytes of PCM, " << barePcm_.size() << " bare";
    EXPECT_EQ(r.err.find("damage") != std::string::npos, !c.believed) << r.err;
    const RunResult probe = RunWithPlugin({"probe", in});
    EXPECT_EQ(probe.out.find("APEv2 tag") != std::string::npos, c.believed) << probe.out;
  }
}

// A frame count of 0 is no count: the chain's frames are not "fewer than the information frame
// counts", and the decode is not damaged.
TEST_F(HostileFileTest, AZeroFrameCountIsNoCount) {
  Bytes f = XingFrame(0x64, 36, "Xing", true);
  for (int i = 0; i < 4; ++i) f[36 + 8 + i] = 0;  // 0 frames
  const std::string in = WriteFile("zero.mp3", Concat({f, bare_}));
  const RunResult r = RunWithPlugin({"decode", in, "-o", Path("zero.raw"), "--raw"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("damage"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("damaged"), std::string::npos) << r.out;
}

// The information frame is the stream's first frame wherever the stream begins: behind junk
// (zeros, random bytes of 4 B to 64 KiB, from a seeded generator) a LAME-encoded file gives the
// bare file's PCM byte for byte, gapless trimming and range cuts included, and its duration.
TEST_F(HostileFileTest, TheInformationFrameIsFoundBehindJunk) {
  for (const char* name : {"lame-vbr-44k.mp3", "seek-vbr.mp3"}) {
    Bytes lame;
    ASSERT_TRUE(ReadFile(HostFixturePath(name), &lame));
    const std::string plain = WriteFile("plain.mp3", lame);
    const auto decode = [&](const std::string& in, const std::vector<std::string>& options) {
      std::vector<std::string> args = {"decode", in, "-o", Path("out.raw"), "--raw"};
      args.insert(args.end(), options.begin(), options.end());
      const RunResult r = RunWithPlugin(args);
      EXPECT_EQ(r.status, 0) << r.err;
      Bytes pcm;
      EXPECT_TRUE(ReadFile(Path("out.raw"), &pcm));
      return pcm;
    };
    const std::vector<std::vector<std::string>> optionSets = {{}, {"--start", "0.25"}};
    std::vector<Bytes> expected;
    for (const auto& options : optionSets) expected.push_back(decode(plain, options));
    const RunResult bareProbe = RunWithPlugin({"probe", plain});
    const std::string duration = bareProbe.out.substr(bareProbe.out.find("duration"));

    std::vector<Bytes> prefixes = {Bytes(4, 0), Bytes(4096, 0)};
    std::uint32_t x = 2027;
    for (int i = 0; i < 20; ++i) {
      x = x * 1664525u + 1013904223u;
      Bytes junk(4 + x % (64 * 1024 - 4));
      for (std::uint8_t& b : junk) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
      }
      prefixes.push_back(junk);
    }
    int same = 0;
    for (const Bytes& prefix : prefixes) {
      SCOPED_TRACE(std::string(name) + " behind " + std::to_string(prefix.size()) + " bytes");
      const std::string in = WriteFile("junk.mp3", Concat({prefix, lame}));
      bool all = true;
      for (std::size_t o = 0; o < optionSets.size(); ++o) {
        all = decode(in, optionSets[o]) == expected[o] && all;
      }
      const RunResult probe = RunWithPlugin({"probe", in});
      EXPECT_NE(probe.out.find(duration), std::string::npos) << probe.out;
      same += all ? 1 : 0;
    }
    EXPECT_EQ(same, static_cast<int>(prefixes.size())) << name;
  }
}

// Title, artist, album, year and track from each kind of tag, as probe shows them in text and
// JSON; texts with controls come out escaped.
TEST_F(HostileFileTest, TagTextsFromEveryKindOfTag) {
  const auto frame23 = [](const std::string& id, const std::string& latin1) {
    return Frame23(id, Concat({B({0}), Text(latin1)}));
  };
  const auto frame24 = [](const std::string& id, const std::string& utf8) {
    const Bytes body = Concat({B({3}), Text(utf8)});
    return Concat({Text(id), Syncsafe(static_cast<std::uint32_t>(body.size())), B({0, 0}), body});
  };
  const auto frame22 = [](const std::string& id, const std::string& latin1) {
    const Bytes body = Concat({B({0}), Text(latin1)});
    return Concat({Text(id), B({0, 0, static_cast<int>(body.size())}), body});
  };
  const auto tag = [](int major, std::initializer_list<Bytes> frames) {
    const Bytes body = Concat(frames);
    return Concat({Id3Header(major, 0, static_cast<std::uint32_t>(body.size())), body});
  };
  const auto field = [](const std::string& text, std::size_t size) {
    Bytes bytes = Text(text);
    bytes.resize(size, 0);
    return bytes;
  };
  const Bytes id3v1 =
      Concat({Text("TAG"), field("Song", 30), field("Band", 30), field("Record   ", 30),
              Text("1999"), field("Hello ", 28), B({0, 7, 12})});
  // Frames with a description in front of their text: COMM (after its language) and TXXX.
  const auto described = [](const std::string& id, const std::string& language,
                            const std::string& description, const std::string& text) {
    return Frame23(id, Concat({B({0}), Text(language), Text(description), B({0}), Text(text)}));
  };
  const auto txxx = [&](const std::string& description, const std::string& text) {
    return described("TXXX", "", description, text);
  };
  const Bytes apic =
      Frame23("APIC", Concat({B({0}), Text("image/png"), B({0, 3, 0}), Text("PNG")}));
  const auto apeItem = [](const std::string& key, const std::string& value, int flags) {
    const auto n = static_cast<int>(value.size());
    return Concat({B({n, 0, 0, 0, flags, 0, 0, 0}), Text(key), B({0}), Text(value)});
  };
  const Bytes items = Concat({apeItem("TITLE", "Ape song", 0), apeItem("Artist", "Ape band", 0),
                              apeItem("album", "Ape record", 0), apeItem("Year", "2003", 0),
                              apeItem("Cover Art (Front)", "x", 2), apeItem("Track", "4/9", 0),
                              apeItem("Genre", "Folk", 0), apeItem("Comment", "ape note", 0),
                              apeItem("REPLAYGAIN_ALBUM_GAIN", "-3.00 dB", 0),
                              apeItem("replaygain_album_peak", "1.02", 0)});
  const auto apeSize = static_cast<int>(items.size());
  const int apeTagSize = apeSize + 32;  // items and footer, little-endian
  const Bytes apeFooter = Concat(
      {Text("APETAGEX"),
       B({0xD0, 0x07, 0, 0, apeTagSize & 0xFF, apeTagSize >> 8, 0, 0, 10, 0, 0, 0}), Bytes(12, 0)});
  const struct {
    const char* what;
    Bytes file;
    std::string line;  // the tag's line in probe's text, and the ReplayGain's line
    std::string json;  // its members in the JSON
    std::string top;   // the JSON's replayGain and picture
  } cases[] = {
      {"id3v2.3",
       Concat({tag(3, {frame23("TIT2", "T"), frame23("TPE1", "A"), frame23("TALB", "Al"),
                       frame23("TYER", "2001"), frame23("TRCK", "3/12")}),
               bare_}),
       "  ID3v2.3.0 tag at byte 0, 77 bytes, title \"T\", artist \"A\", album \"Al\", year "
       "\"2001\", track \"3/12\"\n",
       "\"title\": \"T\", \"artist\": \"A\", \"album\": \"Al\", \"year\": \"2001\", \"track\": "
       "\"3/12\", \"picture\": false}",
       "\"replayGain\": null, \"picture\": false"},
      // Genre by ID3v1 number, the comment without a description (not iTunes' described one),
      // a picture and ReplayGain; a TXXX frame of another name is no ReplayGain.
      {"id3v2.3 genre, comment, picture, ReplayGain",
       Concat({tag(3, {frame23("TCON", "(17)"), described("COMM", "eng", "iTunNORM", " 0000"),
                       described("COMM", "eng", "", "Nice"), apic,
                       txxx("REPLAYGAIN_TRACK_GAIN", "-6.50 dB"),
                       txxx("replaygain_track_peak", "0.988547"), txxx("MOOD", "+9 dB"),
                       txxx("REPLAYGAIN_ALBUM_GAIN", "+1.2 dB")}),
               bare_}),
       "  ID3v2.3.0 tag at byte 0, 241 bytes, genre \"Rock\", comment \"Nice\", with a picture\n"
       "  ReplayGain (ID3v2): track -6.50 dB, peak 0.988547; album +1.20 dB\n",
       "\"genre\": \"Rock\", \"comment\": \"Nice\", \"picture\": true}",
       "\"replayGain\": {\"from\": \"ID3v2\", \"trackGain\": -6.50, \"trackPeak\": 0.988547, "
       "\"albumGain\": 1.20}, \"picture\": true"},
      // Values that are no number, or out of range, are left out.
      {"id3v2.3 bad ReplayGain",
       Concat(
           {tag(3, {frame23("TCON", "(4)Eurodisco"), txxx("REPLAYGAIN_TRACK_GAIN", "nan dB"),
                    txxx("REPLAYGAIN_TRACK_PEAK", "-1"), txxx("REPLAYGAIN_ALBUM_GAIN", "-200 dB"),
                    txxx("REPLAYGAIN_ALBUM_PEAK", "1e3")}),
            bare_}),
       "  ID3v2.3.0 tag at byte 0, 183 bytes, genre \"Eurodisco\"\n",
       "\"genre\": \"Eurodisco\", \"picture\": false}", "\"replayGain\": null, \"picture\": false"},
      {"id3v2.4",
       Concat({tag(4, {frame24("TALB", "Gr\xC3\xBC\xC3\x9F"), frame24("TDRC", "2024-05-01"),
                       frame24("TRCK", "1")}),
               bare_}),
       "  ID3v2.4.0 tag at byte 0, 60 bytes, album \"Gr\xC3\xBC\xC3\x9F\", year \"2024-05-01\", "
       "track \"1\"\n",
       "\"album\": \"Gr\xC3\xBC\xC3\x9F\", \"year\": \"2024-05-01\", \"track\": \"1\", "
       "\"picture\": false}",
       "\"replayGain\": null"},
      {"id3v2.2",
       Concat(
           {tag(2, {frame22("TAL", "Old"), frame22("TYE", "1998"), frame22("TRK", "2")}), bare_}),
       "  ID3v2.2.0 tag at byte 0, 39 bytes, album \"Old\", year \"1998\", track \"2\"\n",
       "\"album\": \"Old\", \"year\": \"1998\", \"track\": \"2\", \"picture\": false}",
       "\"replayGain\": null"},
      {"id3v1.1", Concat({bare_, id3v1}),
       "  ID3v1 tag at the end, title \"Song\", artist \"Band\", album \"Record\", year \"1999\", "
       "track \"7\", genre \"Other\", comment \"Hello\"\n",
       "\"title\": \"Song\", \"artist\": \"Band\", \"album\": \"Record\", \"year\": \"1999\", "
       "\"track\": \"7\", \"genre\": \"Other\", \"comment\": \"Hello\"}",
       "\"replayGain\": null, \"picture\": false"},
      {"ape", Concat({bare_, items, apeFooter}),
       "  APEv2 tag at the end, " + std::to_string(apeSize + 32) +
           " bytes, title \"Ape song\", artist \"Ape band\", album \"Ape record\", year \"2003\", "
           "track \"4/9\", genre \"Folk\", comment \"ape note\", with a picture\n"
           "  ReplayGain (APEv2): album -3.00 dB, peak 1.020000\n",
       "\"title\": \"Ape song\", \"artist\": \"Ape band\", \"album\": \"Ape record\", \"year\": "
       "\"2003\", \"track\": \"4/9\", \"genre\": \"Folk\", \"comment\": \"ape note\", "
       "\"picture\": true}",
       "\"replayGain\": {\"from\": \"APEv2\", \"albumGain\": -3.00, \"albumPeak\": 1.020000}, "
       "\"picture\": true"},
      // An escape sequence and a right-to-left override in a title, a newline in an album.
      {"controls",
       Concat({tag(4, {frame24("TIT2", "\x1B[2Jx\xE2\x80\xAE"), frame24("TALB", "a\nb")}), bare_}),
       "  ID3v2.4.0 tag at byte 0, 43 bytes, title \"\\u001b[2Jx\\u202e\", album \"a\\nb\"\n",
       "\"title\": \"\\u001b[2Jx\\u202e\", \"album\": \"a\\nb\", \"picture\": false}",
       "\"replayGain\": null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string in = WriteFile("in.mp3", c.file);
    const RunResult probe = RunWithPlugin({"probe", in});
    EXPECT_EQ(probe.status, 0) << probe.err;
    EXPECT_EQ(probe.out,
              in + ": MPEG-1 layer III, 44100 Hz, joint stereo, 128 kbit/s (MP3 File Decoder)\n" +
                  c.line + "  duration 0.549 s, 24192 samples, 21 frames\n");
    const RunResult json = RunWithPlugin({"probe", "--json", in});
    EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
    EXPECT_NE(json.out.find(c.top), std::string::npos) << json.out;
    EXPECT_EQ(json.out.find('\x1B'), std::string::npos);
    // The tags are no part of the stream.
    const RunResult r = RunWithPlugin({"decode", in, "-o", Path("out.raw"), "--raw"});
    EXPECT_EQ(r.status, 0) << r.err;
    Bytes pcm;
    ASSERT_TRUE(ReadFile(Path("out.raw"), &pcm));
    EXPECT_TRUE(pcm == barePcm_);
  }
}

}  // namespace
}  // namespace host_test
