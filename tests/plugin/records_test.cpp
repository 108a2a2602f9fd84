// SPDX-License-Identifier: GPL-2.0-or-later
// The boundary records on the running target: field order and natural layout (32-bit
// addresses on the DLL, 8-byte ones on 64-bit targets), and the OutputSample bytes the decoder
// must never touch.
#include "plugin/records.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "decoder/mpa_decoder.h"
#include "decoder_test_seam.h"
#include "plugin/entry_points.h"
#include "test_stream.h"

namespace {

// The address width picks the expected column in the layout test: 4 selects with32, 8 selects
// with64.
constexpr std::size_t P = sizeof(void*);

// Offset (or size) with 4-byte addresses, and with 8-byte ones. On 64-bit targets, 64-bit
// fields align to 8 and so do the records holding them.
struct LayoutCase {
  const char* what;
  // Taken from offsetof or sizeof in this build, so one run checks only the column for its own
  // address width.
  std::size_t actual;
  std::size_t with32;
  std::size_t with64;
};

// The columns differ where an address precedes a field or alignment adds padding. For
// OutputSample.timeStamp, reserved1 covers 28 bytes: from 28 it ends at 56, already a multiple of
// 8, while from 32 it ends at 60 and the 64-bit field moves up to 64.
TEST(RecordsTest, LayoutFollowsTheFieldTables) {
  const LayoutCase cases[] = {
      {"InputSample.timeStamp", offsetof(InputSample, timeStamp), 24, 24},
      {"InputSample.data", offsetof(InputSample, data), 32, 32},
      {"InputSample.dataSize", offsetof(InputSample, dataSize), 36, 40},
      {"InputSample.dataOffset", offsetof(InputSample, dataOffset), 40, 44},
      {"OutputSample.mediaType", offsetof(OutputSample, mediaType), 0, 0},
      {"OutputSample.sampleRate", offsetof(OutputSample, sampleRate), 4, 4},
      {"OutputSample.channels", offsetof(OutputSample, channels), 8, 8},
      {"OutputSample.bitsPerSample", offsetof(OutputSample, bitsPerSample), 12, 12},
      {"OutputSample.data", offsetof(OutputSample, data), 16, 16},
      {"OutputSample.dataSize", offsetof(OutputSample, dataSize), 20, 24},
      {"OutputSample.bufferSize", offsetof(OutputSample, bufferSize), 24, 28},
      {"OutputSample.reserved1", offsetof(OutputSample, reserved1), 28, 32},
      {"OutputSample.timeStamp", offsetof(OutputSample, timeStamp), 56, 64},
      {"OutputSample.timeStampCopy", offsetof(OutputSample, timeStampCopy), 64, 72},
      {"OutputSample.duration", offsetof(OutputSample, duration), 72, 80},
      {"OutputSample.reserved2", offsetof(OutputSample, reserved2), 76, 84},
      {"sizeof OutputSample", sizeof(OutputSample), 80, 88},
      {"AudioFormat.sampleRate", offsetof(AudioFormat, sampleRate), 0, 0},
      {"AudioFormat.channels", offsetof(AudioFormat, channels), 4, 4},
      {"AudioFormat.bitsPerSample", offsetof(AudioFormat, bitsPerSample), 8, 8},
      {"AudioFormat.bytesPerSecond", offsetof(AudioFormat, bytesPerSecond), 12, 12},
      {"sizeof AudioFormat", sizeof(AudioFormat), 16, 16},
      {"ProbeContext.state", offsetof(ProbeContext, state), 0, 0},
      {"ProbeContext.accumulator", offsetof(ProbeContext, accumulator), 4, 8},
      {"ProbeContext.fourcc", offsetof(ProbeContext, fourcc), 8, 16},
      {"sizeof ProbeContext", sizeof(ProbeContext), 12, 24},
      {"StreamDescription.audioFormat", offsetof(StreamDescription, audioFormat), 456, 456},
      {"DecoderInfo.fourcc", offsetof(DecoderInfo, fourcc), 256, 256},
      {"DecoderInfo.typeCode1", offsetof(DecoderInfo, typeCode1), 260, 260},
      {"DecoderInfo.typeCode2", offsetof(DecoderInfo, typeCode2), 264, 264},
      {"DecoderInfo.reserved", offsetof(DecoderInfo, reserved), 268, 268},
      {"DecoderInfo.detectFormat", offsetof(DecoderInfo, detectFormat), 272, 272},
      {"DecoderInfo.createDecoder", offsetof(DecoderInfo, createDecoder), 276, 280},
      {"DecoderInfo.pushInput", offsetof(DecoderInfo, pushInput), 280, 288},
      {"DecoderInfo.decode", offsetof(DecoderInfo, decode), 284, 296},
      {"DecoderInfo.resetDecoder", offsetof(DecoderInfo, resetDecoder), 288, 304},
      {"DecoderInfo.destroyDecoder", offsetof(DecoderInfo, destroyDecoder), 292, 312},
      {"sizeof DecoderInfo", sizeof(DecoderInfo), 296, 320},
  };
  // Any other width would silently be compared with the with64 column below, so the test stops
  // here instead.
  ASSERT_TRUE(P == 4 || P == 8);
  for (const LayoutCase& c : cases) {
    // EXPECT rather than ASSERT, so one run lists every field that moved, each named by its what
    // text.
    EXPECT_EQ(c.actual, P == 4 ? c.with32 : c.with64) << c.what;
  }
  // The InputSample's fields end at byte 44 with 4-byte addresses; the record may be padded.
  EXPECT_GE(sizeof(InputSample), P == 4 ? 44u : 48u);
  // 456 plus three 4-byte words is 468, the end of audioFormat.bitsPerSample. This is a lower
  // bound, not the exact size of the record.
  EXPECT_GE(sizeof(StreamDescription), 468u);
}

// Every returned record: the address fixed at creation, mediaType 3, bufferSize 204800, data
// unchanged, and the two reserved ranges holding whatever was put there after creation.
TEST(RecordsTest, DecodeNeverTouchesReservedBytes) {
  StreamDescription description;
  std::memset(&description, 0, sizeof description);
  description.audioFormat = {mpadec_test::kTestSampleRate, mpadec_test::kTestChannels, 16,
                             mpadec_test::kTestSampleRate * mpadec_test::kTestChannels * 2};
  DecoderHandle decoder = CreateDecoder(&description, 0);
  ASSERT_NE(decoder, nullptr);
  // The record is reached through the seam because its fields must be read and patterned before
  // the first Decode hands it out. The pointer also serves as the expected address for every later
  // result.
  OutputSample* record = &MpaDecoderTestSeam::Output(MpaDecoderTestSeam::Of(decoder));
  ASSERT_NE(record, nullptr);
  // A separate copy of the pointer, since comparing record->data with itself later could not show
  // a change.
  std::uint8_t* const data = record->data;
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(record->mediaType, 3u);
  EXPECT_EQ(record->bufferSize, 204800u);
  // The host's view: bytes 28..55 and 76..79 on the DLL; the reserved members elsewhere.
  for (std::size_t i = 0; i < sizeof record->reserved1; ++i) {
    // Each byte gets its own nonzero value, counting up from 0xA0 here and from 0x50 in reserved2,
    // so clearing, a uniform fill or a shift would all show up.
    record->reserved1[i] = static_cast<std::uint8_t>(0xA0 + i);
  }
  for (std::size_t i = 0; i < sizeof record->reserved2; ++i) {
    record->reserved2[i] = static_cast<std::uint8_t>(0x50 + i);
  }
  std::uint8_t reserved1[sizeof record->reserved1];
  std::uint8_t reserved2[sizeof record->reserved2];
  std::memcpy(reserved1, record->reserved1, sizeof reserved1);
  std::memcpy(reserved2, record->reserved2, sizeof reserved2);

  const std::vector<std::uint8_t> stream = mpadec_test::MakeLayer1Stream(600);
  // 600 frames of 1536 bytes make 921600 bytes, or 4.5 buffers of 204800. Full buffers alone
  // therefore number four at most, and the final count of more than four also needs partly filled
  // records.
  int returned = 0;
  int nulls = 0;
  // Makes one Decode call and checks the record after it. The result tells the draining loop
  // whether to go on: true after a returned record, false after null.
  auto check = [&](int step) {
    OutputSample before;
    // Copied with memcpy so that padding matches too, since the comparison after a null result
    // covers the whole record byte by byte. It covers the data pointer but not the PCM behind it.
    std::memcpy(&before, record, sizeof before);
    const OutputSample* out = Decode(decoder);
    if (out == nullptr) {
      ++nulls;
      EXPECT_EQ(std::memcmp(&before, record, sizeof before), 0)
          << "a Decode that returned null changed the record, step " << step;
      return false;
    }
    ++returned;
    EXPECT_EQ(out, record) << step;
    EXPECT_EQ(record->mediaType, 3u) << step;
    EXPECT_EQ(record->bufferSize, 204800u) << step;
    EXPECT_EQ(record->data, data) << step;
    EXPECT_EQ(record->bitsPerSample, 16u) << step;
    EXPECT_EQ(std::memcmp(record->reserved1, reserved1, sizeof reserved1), 0) << step;
    EXPECT_EQ(std::memcmp(record->reserved2, reserved2, sizeof reserved2), 0) << step;
    return true;
  };
  int step = 0;
  const std::size_t chunk = 20000;
  // Chunks are cut by byte count, not at frame boundaries, and the last one may be shorter. The
  // step advances with the offset and gives each chunk its stamp: step 3 carries 3000000.
  for (std::size_t offset = 0; offset < stream.size(); offset += chunk, ++step) {
    InputSample sample;
    std::memset(&sample, 0, sizeof sample);
    sample.timeStamp = static_cast<std::int64_t>(step) * 1000000;
    sample.data = stream.data() + offset;
    sample.dataSize = static_cast<std::uint32_t>(std::min(chunk, stream.size() - offset));
    ASSERT_EQ(PushInput(decoder, &sample), 0u);
    // The work is done in the condition, so the body is empty. Each chunk is drained until Decode
    // returns null before the next is pushed, which adds exactly one to nulls per chunk.
    while (check(step)) {
    }
    // Resets once, after the sixth chunk is drained. Records returned afterwards must still have
    // the same address, data pointer and reserved patterns, because the expected values are not
    // taken again.
    if (step == 5) ResetDecoder(decoder);
  }
  // 600 frames of 1536 bytes less what the reset dropped: several full 204800-byte outputs.
  EXPECT_GT(returned, 4);
  // Shows that the unchanged-record comparison in the null branch really ran.
  EXPECT_GT(nulls, 0);
  DestroyDecoder(decoder);
}

}  // namespace
