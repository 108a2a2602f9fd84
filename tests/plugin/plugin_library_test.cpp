// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in as a host sees it: the library loaded at run time, the descriptor table read
// byte by byte, and the entry points called through the table's slots.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/records.h"
#include "plugin_loader.h"
#include "test_stream.h"

namespace {

using mpadec_test::LoadedPlugin;

// Row size and slot width of the table: 296 and 4 on the 32-bit DLL; on 64-bit targets the
// same fields with 8-byte addresses.
constexpr std::size_t kSlotBytes = sizeof(void*);
constexpr std::size_t kRowBytes = 272 + 6 * kSlotBytes;
constexpr std::size_t kSlotsOffset = 272;

std::uint32_t U32At(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

class PluginLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(plugin_.ok()) << plugin_.error(); }

  const std::uint8_t* TableBytes() const {
    return reinterpret_cast<const std::uint8_t*>(plugin_.table());
  }

  LoadedPlugin plugin_;
};

TEST_F(PluginLibraryTest, SameAddressOnEveryCall) {
  const DecoderInfo* first = plugin_.table();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(plugin_.table(), first);
  EXPECT_EQ(plugin_.table(), first);
  // A second load of the same library hands out the same table.
  LoadedPlugin again;
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.table(), first);
}

TEST_F(PluginLibraryTest, RowSizeIsTheBoundaryLayout) {
  EXPECT_EQ(sizeof(DecoderInfo), kRowBytes);
  if (sizeof(void*) == 4) {
    EXPECT_EQ(4 * sizeof(DecoderInfo), 1184u);
  }
}

struct RowCase {
  const char* name;
  std::uint8_t fourcc[4];
};

TEST_F(PluginLibraryTest, ThreeRowsAndAnAllZeroTerminator) {
  const RowCase rows[3] = {{"MP1A File Decoder", {0x4D, 0x50, 0x31, 0x41}},
                           {"MP2A File Decoder", {0x4D, 0x50, 0x32, 0x41}},
                           {"MP3 File Decoder", {0x4D, 0x50, 0x33, 0x20}}};
  const std::uint8_t* table = TableBytes();
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(rows[r].name);
    const std::uint8_t* row = table + r * kRowBytes;
    // name: 128 UTF-16LE code units, the terminator and every unit after it zero.
    const std::size_t length = std::strlen(rows[r].name);
    for (std::size_t i = 0; i < 128; ++i) {
      const unsigned unit = row[2 * i] | row[2 * i + 1] << 8;
      const unsigned expected = i < length ? static_cast<unsigned char>(rows[r].name[i]) : 0;
      ASSERT_EQ(unit, expected) << "code unit " << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_EQ(row[256 + i], rows[r].fourcc[i]) << "fourcc byte " << i;
    EXPECT_EQ(U32At(row + 260), 3u) << "typeCode1";
    EXPECT_EQ(U32At(row + 264), 3u) << "typeCode2";
    EXPECT_EQ(U32At(row + 268), 0u) << "reserved";
    // The six slots: set, and the same in every row.
    for (std::size_t s = 0; s < 6; ++s) {
      const std::uint8_t* slot = row + kSlotsOffset + s * kSlotBytes;
      const std::uint8_t* slot0 = table + kSlotsOffset + s * kSlotBytes;
      EXPECT_EQ(std::memcmp(slot, slot0, kSlotBytes), 0) << "slot " << s << " differs from row 0";
      std::uintptr_t address = 0;
      std::memcpy(&address, slot, kSlotBytes);
      EXPECT_NE(address, 0u) << "slot " << s;
    }
  }
  // The six entry points are distinct functions.
  const DecoderInfo& info = plugin_.table()[0];
  const void* slots[6];
  std::memcpy(slots, &info.detectFormat, sizeof slots);
  for (int a = 0; a < 6; ++a) {
    for (int b = a + 1; b < 6; ++b) EXPECT_NE(slots[a], slots[b]) << a << " " << b;
  }
  const std::uint8_t* terminator = table + 3 * kRowBytes;
  for (std::size_t i = 0; i < kRowBytes; ++i) {
    ASSERT_EQ(terminator[i], 0) << "terminator byte " << i;
  }
}

// Null handles and a null description through every row: neutral results, no action.
TEST_F(PluginLibraryTest, NullHandlesAndNullDescription) {
  InputSample sample;
  std::memset(&sample, 0, sizeof sample);
  const std::uint8_t bytes[16] = {};
  sample.data = bytes;
  sample.dataSize = 16;
  for (int r = 0; r < 3; ++r) {
    const DecoderInfo& row = plugin_.table()[r];
    EXPECT_EQ(row.decode(nullptr), nullptr);
    EXPECT_EQ(row.pushInput(nullptr, &sample), 1u);
    EXPECT_EQ(row.pushInput(nullptr, nullptr), 1u);
    row.resetDecoder(nullptr);
    row.destroyDecoder(nullptr);
    for (std::uint32_t ignored : {0u, 1u, 0xFFFFFFFFu, 0xDEADBEEFu}) {
      EXPECT_EQ(row.createDecoder(nullptr, ignored), nullptr) << ignored;
    }
  }
}

// A whole stream through each row gives the same PCM: a row's entry points do not depend on
// the row they were taken from.
TEST_F(PluginLibraryTest, EveryRowDecodesTheSame) {
  const std::vector<std::uint8_t> stream = mpadec_test::MakeLayer1Stream(300);
  std::vector<std::uint8_t> pcm[3];
  for (int r = 0; r < 3; ++r) {
    const DecoderInfo& row = plugin_.table()[r];
    StreamDescription description;
    std::memset(&description, 0, sizeof description);
    description.audioFormat = {mpadec_test::kTestSampleRate, mpadec_test::kTestChannels, 16,
                               mpadec_test::kTestSampleRate * mpadec_test::kTestChannels * 2};
    DecoderHandle decoder = row.createDecoder(&description, 0);
    ASSERT_NE(decoder, nullptr);
    const std::uint32_t chunk = 5000;
    for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
      InputSample sample;
      std::memset(&sample, 0, sizeof sample);
      sample.timeStamp = -1;
      sample.data = stream.data() + offset;
      sample.dataSize =
          static_cast<std::uint32_t>(std::min<std::size_t>(chunk, stream.size() - offset));
      ASSERT_EQ(row.pushInput(decoder, &sample), 0u);
      while (const OutputSample* out = row.decode(decoder)) {
        ASSERT_EQ(out->mediaType, 3u);
        ASSERT_EQ(out->sampleRate, mpadec_test::kTestSampleRate);
        ASSERT_EQ(out->channels, mpadec_test::kTestChannels);
        ASSERT_EQ(out->bitsPerSample, 16u);
        ASSERT_GE(out->dataSize, 1u);
        ASSERT_LE(out->dataSize, 204800u);
        pcm[r].insert(pcm[r].end(), out->data, out->data + out->dataSize);
      }
    }
    row.destroyDecoder(decoder);
    EXPECT_EQ(pcm[r].size(), 300 * mpadec_test::kTestFramePcmBytes) << "row " << r;
  }
  EXPECT_EQ(pcm[0], pcm[1]);
  EXPECT_EQ(pcm[0], pcm[2]);
  // The stream is not silence.
  std::size_t nonZero = 0;
  for (std::uint8_t b : pcm[0]) nonZero += b != 0;
  EXPECT_GT(nonZero, pcm[0].size() / 4);
}

}  // namespace
