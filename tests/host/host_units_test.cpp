// SPDX-License-Identifier: GPL-2.0-or-later
// Pieces of mpadec-host on their own: reading a descriptor table, the media time stamps, and
// the decoding loop against a decoder that records how it is driven.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files/frame_chain.h"
#include "files/input_file.h"
#include "host_error.h"
#include "host_test_util.h"
#include "session/decode_session.h"
#include "session/pipeline.h"
#include "session/plugin_library.h"
#include "session/probe.h"
#include "test_data.h"

namespace {

// Entry points that do nothing: only their addresses matter here.
void MPADEC_CALL NoDetect(const InputSample*, ProbeContext*, AudioFormat*, std::uint32_t*,
                          std::uint32_t) {}
DecoderHandle MPADEC_CALL NoCreate(const StreamDescription*, std::uint32_t) { return nullptr; }
std::uint32_t MPADEC_CALL NoPush(DecoderHandle, const InputSample*) { return 1; }
OutputSample* MPADEC_CALL NoDecode(DecoderHandle) { return nullptr; }
void MPADEC_CALL NoReset(DecoderHandle) {}
void MPADEC_CALL NoDestroy(DecoderHandle) {}

DecoderInfo Row(const char16_t* name, const char fourcc[4]) {
  DecoderInfo info;
  std::memset(&info, 0, sizeof(info));
  for (int i = 0; name[i] != 0; ++i) info.name[i] = name[i];
  std::memcpy(info.fourcc, fourcc, 4);
  info.typeCode1 = info.typeCode2 = 3;
  info.detectFormat = &NoDetect;
  info.createDecoder = &NoCreate;
  info.pushInput = &NoPush;
  info.decode = &NoDecode;
  info.resetDecoder = &NoReset;
  info.destroyDecoder = &NoDestroy;
  return info;
}

DecoderInfo ZeroRow() {
  DecoderInfo info;
  std::memset(&info, 0, sizeof(info));
  return info;
}

TEST(DecoderTableTest, RowsAreReadUpToTheAllZeroRow) {
  const DecoderInfo table[] = {Row(u"MP1A File Decoder", "MP1A"),
                               Row(u"Caf\u00e9 \U0001F3B5", "MP3 "), ZeroRow(),
                               Row(u"after the end", "XXXX")};
  const auto rows = host::readDecoderRows(table, "lib");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "MP1A File Decoder");
  EXPECT_EQ(rows[0].fourcc, "MP1A");
  EXPECT_EQ(rows[1].name, "Caf\xC3\xA9 \xF0\x9F\x8E\xB5");  // UTF-16 with a surrogate pair
  EXPECT_EQ(rows[1].fourcc, "MP3 ");
  EXPECT_EQ(rows[1].info, &table[1]);
}

// A row is the end only when all of its bytes are zero: an empty name alone is not enough.
TEST(DecoderTableTest, ARowWithAnEmptyNameIsNotTheEnd) {
  const DecoderInfo table[] = {Row(u"", "MP2A"), ZeroRow()};
  EXPECT_EQ(host::readDecoderRows(table, "lib").size(), 1u);
}

TEST(DecoderTableTest, MalformedTablesAreRejected) {
  DecoderInfo noEnd[host::kMaxDecoderRows];
  for (DecoderInfo& row : noEnd) row = Row(u"row", "MP3 ");
  EXPECT_THROW(host::readDecoderRows(noEnd, "lib"), host::HostError);

  DecoderInfo missingSlot[] = {Row(u"row", "MP3 "), ZeroRow()};
  missingSlot[0].decode = nullptr;
  try {
    host::readDecoderRows(missingSlot, "libx.so");
    ADD_FAILURE() << "no error";
  } catch (const host::HostError& e) {
    EXPECT_EQ(std::string(e.what()), "libx.so: decoder table row 0 lacks an entry point");
  }
}

TEST(MediaTimeTest, ChunkStartsAreTheirOffsetAtTheDetectedBitRate) {
  const struct {
    std::int64_t offset;
    std::uint32_t bitRate;
    std::int64_t time;
  } cases[] = {
      {0, 128000, 0},
      {4096, 128000, 2560000},  // 256 ms
      {417, 128000, 260625},
      {1, 320000, 250},
      {3, 8000, 30000},
      {1, 3, 26666666},  // truncated
      {100000000000, 8000, 1000000000000000},
      {4096, 0, -1},  // free format whose rate libmad could not tell
  };
  for (const auto& c : cases) {
    EXPECT_EQ(host::mediaTimeOfOffset(c.offset, c.bitRate), c.time)
        << c.offset << " bytes at " << c.bitRate;
  }
}

// A stand-in decoder that records every call. Each push makes two outputs available.
struct Recorder {
  AudioFormat created{};
  int destroys = 0;
  std::vector<std::int64_t> stamps;
  std::vector<std::uint8_t> pushed;
  std::vector<std::size_t> pushSizes;
  std::string calls;  // P: push, D: Decode with an output, N: Decode with none
  int pending = 0;
  std::size_t refusePush = SIZE_MAX;  // the push answered with 1
  bool malformed = false;             // hand out an output claiming more than its buffer
  std::uint8_t pcm[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  OutputSample sample{};
};
Recorder* recorder = nullptr;

DecoderHandle MPADEC_CALL RecCreate(const StreamDescription* description, std::uint32_t) {
  recorder->created = description->audioFormat;
  return recorder;
}
std::uint32_t MPADEC_CALL RecPush(DecoderHandle, const InputSample* sample) {
  if (recorder->pushSizes.size() == recorder->refusePush) return 1;
  recorder->calls += 'P';
  recorder->stamps.push_back(sample->timeStamp);
  recorder->pushSizes.push_back(sample->dataSize - sample->dataOffset);
  recorder->pushed.insert(recorder->pushed.end(), sample->data + sample->dataOffset,
                          sample->data + sample->dataSize);
  recorder->pending = 2;
  return 0;
}
OutputSample* MPADEC_CALL RecDecode(DecoderHandle) {
  if (recorder->pending == 0) {
    recorder->calls += 'N';
    return nullptr;
  }
  --recorder->pending;
  recorder->calls += 'D';
  recorder->sample.data = recorder->pcm;
  recorder->sample.bufferSize = sizeof(recorder->pcm);
  recorder->sample.dataSize = recorder->malformed ? 9 : 4;
  return &recorder->sample;
}
void MPADEC_CALL RecDestroy(DecoderHandle) { ++recorder->destroys; }
void MPADEC_CALL RecReset(DecoderHandle) { recorder->calls += 'R'; }

class DecodeLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    recorder = &rec_;
    info_ = Row(u"Recorder", "MP3 ");
    info_.createDecoder = &RecCreate;
    info_.pushInput = &RecPush;
    info_.decode = &RecDecode;
    info_.destroyDecoder = &RecDestroy;
    info_.resetDecoder = &RecReset;
    row_.info = &info_;
    probe_.format = {44100, 2, 16, 176400};
    probe_.bitRate = 128000;
    probe_.fourcc = "MP3 ";
    probe_.row = &row_;

    for (int i = 0; i < 10000; ++i) stream_.push_back(static_cast<std::uint8_t>(i * 7));
    path_ = (std::filesystem::temp_directory_path() /
             ("mpadec-host-decode-loop-" + std::to_string(host_test::ProcessId()) + ".bin"))
                .string();
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(stream_.data(), 1, stream_.size(), f), stream_.size());
    std::fclose(f);
  }
  void TearDown() override {
    std::remove(path_.c_str());
    recorder = nullptr;
  }

  host::DecodeStats Decode(host::TimeStamps stamps, std::size_t chunk = 4096) {
    host::InputFile file(path_);
    host::AudioRequest request;
    request.decode.chunkSize = chunk;
    request.decode.timeStamps = stamps;
    const host::StreamPlan plan = host::planStream(probe_, file, request);
    return host::decodeStream(
        plan, file, [this](const OutputSample& s) { outputBytes_ += s.dataSize; }, nullptr);
  }

  Recorder rec_;
  DecoderInfo info_{};
  host::DecoderRow row_;
  host::ProbeResult probe_;
  std::vector<std::uint8_t> stream_;
  std::string path_;
  std::size_t outputBytes_ = 0;
};

// The file goes in whole, in chunk-sized pushes stamped with their start time, then 8 zero
// bytes with no time; every push is followed by Decode calls until one returns null.
TEST_F(DecodeLoopTest, PushesTheFileThenEightZeroBytesAndDrainsAfterEachPush) {
  const host::DecodeStats stats = Decode(host::TimeStamps::kMedia);
  EXPECT_EQ(rec_.created.sampleRate, 44100u);
  EXPECT_EQ(rec_.created.channels, 2u);
  EXPECT_EQ(rec_.created.bitsPerSample, 16u);
  EXPECT_EQ(rec_.pushSizes, (std::vector<std::size_t>{4096, 4096, 1808, 8}));
  // 4096 bytes at 128 kbit/s last 256 ms.
  EXPECT_EQ(rec_.stamps, (std::vector<std::int64_t>{0, 2560000, 5120000, -1}));
  std::vector<std::uint8_t> expected = stream_;
  expected.insert(expected.end(), 8, 0);
  EXPECT_TRUE(rec_.pushed == expected);
  EXPECT_EQ(rec_.calls, "PDDNPDDNPDDNPDDN");
  EXPECT_EQ(rec_.destroys, 1);
  EXPECT_EQ(stats.outputs, 8);
  EXPECT_EQ(stats.pcmBytes, 32);
  EXPECT_EQ(outputBytes_, 32u);
  EXPECT_EQ(stats.inputBytes, 10000);
  EXPECT_FALSE(stats.timeStampsDropped);
}

// With one instance, a start behind the stream's start still decodes from its first byte,
// exactly as the whole decode does (whether the frames before the start decode decides where
// the start lies in its PCM); here the recorder's few bytes of PCM all lie before the start.
TEST_F(DecodeLoopTest, StartOnOneInstancePushesTheWholeStream) {
  host::InputFile file(path_);
  host::AudioRequest request;
  request.start = 2500000;
  EXPECT_THROW(host::decodeAudio(
                   probe_, file, request, [](const host::PcmPiece&) {}, nullptr, nullptr),
               host::HostError);
  EXPECT_EQ(rec_.calls.find('R'), std::string::npos) << rec_.calls;
  EXPECT_EQ(rec_.destroys, 1);
  EXPECT_EQ(rec_.pushSizes, (std::vector<std::size_t>{4096, 4096, 1808, 8}));
}

// A segment's instance gets its preroll in one sample, then chunks that end where the whole
// decode's chunks end, and the zero bytes at the stream's end.
TEST_F(DecodeLoopTest, SegmentPushesThePrerollInOneSampleThenTheWholeDecodesChunks) {
  host::InputFile file(path_);
  host::DecodeOptions options;
  const host::ByteReader read = [&](std::int64_t offset, std::size_t size, std::uint8_t* out) {
    file.seek(offset);
    ASSERT_EQ(file.read(out, size), size);
  };
  {
    host::RangeDecoder decoder(probe_, path_, options, nullptr);
    EXPECT_EQ(decoder.preroll(read, 1000, 3000), 8);  // counted, not handed on
    decoder.push(
        read, 3000, 10000, [this](const OutputSample& s) { outputBytes_ += s.dataSize; }, nullptr,
        nullptr);
    decoder.finish([this](const OutputSample& s) { outputBytes_ += s.dataSize; });
    EXPECT_EQ(decoder.position(), 10000);
    EXPECT_EQ(outputBytes_, 32u);
  }
  EXPECT_EQ(rec_.pushSizes, (std::vector<std::size_t>{2000, 1096, 4096, 1808, 8}));
  std::vector<std::uint8_t> expected(stream_.begin() + 1000, stream_.end());
  expected.insert(expected.end(), 8, 0);
  EXPECT_TRUE(rec_.pushed == expected);
  EXPECT_EQ(rec_.destroys, 1);
}

TEST_F(DecodeLoopTest, NoTimeStampsAndUnknownBitRateStampNothing) {
  Decode(host::TimeStamps::kNone, 5000);
  EXPECT_EQ(rec_.stamps, (std::vector<std::int64_t>{-1, -1, -1}));

  rec_ = Recorder();
  probe_.bitRate = 0;
  const host::DecodeStats stats = Decode(host::TimeStamps::kMedia, 5000);
  EXPECT_EQ(rec_.stamps, (std::vector<std::int64_t>{-1, -1, -1}));
  EXPECT_TRUE(stats.timeStampsDropped);
}

// A refused push or a malformed output ends the run with an error; the instance is still
// destroyed.
TEST_F(DecodeLoopTest, DecoderMisbehaviourFailsAndStillDestroysTheInstance) {
  rec_.refusePush = 1;
  try {
    Decode(host::TimeStamps::kMedia);
    ADD_FAILURE() << "no error";
  } catch (const host::HostError& e) {
    EXPECT_EQ(std::string(e.what()), path_ + ": the decoder refused the input at byte 4096");
  }
  EXPECT_EQ(rec_.destroys, 1);

  rec_ = Recorder();
  rec_.malformed = true;
  EXPECT_THROW(Decode(host::TimeStamps::kMedia), host::HostError);
  EXPECT_EQ(rec_.destroys, 1);
}

}  // namespace
