// SPDX-License-Identifier: GPL-2.0-or-later
// CMPADecoder creation, reset and teardown: the figures taken from the description, the state of
// a new instance, what a reset drops and what it keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "decoder/mpa_decoder.h"
#include "decoder_test_seam.h"
#include "decoder_test_util.h"
#include "plugin/entry_points.h"

namespace {

using Seam = MpaDecoderTestSeam;

using mpadec_test::Bytes;
using mpadec_test::DecoderPtr;
using mpadec_test::MakeDecoder;
using mpadec_test::Push;
using mpadec_test::SilentFrames;

template <typename T>
Bytes BytesOf(const T& value) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
  return Bytes(p, p + sizeof value);
}

bool AllBytesAre(const std::uint8_t* p, std::size_t n, std::uint8_t value) {
  for (std::size_t i = 0; i < n; ++i)
    if (p[i] != value) return false;
  return true;
}

TEST(DecoderCreation, FiguresFromTheDescription) {
  struct Case {
    std::uint32_t sampleRate, channels, bits;
  };
  const std::vector<Case> cases = {
      {44100, 2, 16}, {11025, 1, 12}, {48000, 2, 16}, {8000, 1, 8},
      {22050, 2, 24}, {0, 2, 16},     {44100, 0, 16}, {44100, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.sampleRate << " Hz, " << c.channels << " ch, " << c.bits << " bits");
    DecoderPtr d = MakeDecoder(c.sampleRate, c.channels, c.bits);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(Seam::SampleRate(*d), c.sampleRate);
  }
}

TEST(DecoderCreation, FreshInstance) {
  DecoderPtr d = MakeDecoder(44100, 2);
  ASSERT_NE(d, nullptr);
  const Seam::Storage storage = Seam::StorageOf(*d);
  for (const void* p : storage.owned) EXPECT_NE(p, nullptr);
  for (const void* p : storage.arrays) EXPECT_NE(p, nullptr);
  EXPECT_EQ(storage.capacities, (std::vector<std::int32_t>{20480, 204800}));
  const Seam::Libmad records = Seam::LibmadOf(*d);
  EXPECT_EQ(records.stream.options, 0);
  EXPECT_EQ(records.frame.options, 0);
  EXPECT_EQ(Seam::Input(*d).GetLength(), 0);
  EXPECT_EQ(Seam::Input(*d).FirstTimeCode(), nullptr);
  EXPECT_EQ(Seam::HeldPcm(*d), 0);
  EXPECT_EQ(Seam::StagedCount(*d), 0);
  EXPECT_EQ(Seam::LastTimeStamp(*d), -1);
  EXPECT_EQ(Seam::LastDuration(*d), 0);
  const OutputSample& record = Seam::Output(*d);
  EXPECT_EQ(record.mediaType, 3u);
  EXPECT_EQ(record.bufferSize, 204800u);
  ASSERT_NE(record.data, nullptr);
  // The whole PCM buffer is there to be written.
  std::memset(record.data, 0x11, 204800);
}

TEST(DecoderCreation, DecodeBeforeAnyInputChangesNothing) {
  DecoderPtr d = MakeDecoder(44100, 2);
  ASSERT_NE(d, nullptr);
  const Bytes record = BytesOf(Seam::Output(*d));
  const std::int32_t usedUp = Seam::UsedUpByLastPass(*d);
  EXPECT_EQ(Decode(d.get()), nullptr);
  EXPECT_EQ(Seam::UsedUpByLastPass(*d), usedUp);
  EXPECT_EQ(Seam::StagedCount(*d), 0);
  EXPECT_EQ(Seam::LastTimeStamp(*d), -1);
  EXPECT_EQ(BytesOf(Seam::Output(*d)), record);
}

TEST(DecoderCreation, CreateAgainReplacesEverything) {
  DecoderPtr d = MakeDecoder(44100, 2);
  ASSERT_NE(d, nullptr);
  Push(d.get(), SilentFrames(mpadec_test::kL3Mpeg1Stereo44, 3), 0);
  ASSERT_NE(Decode(d.get()), nullptr);
  const StreamDescription description = mpadec_test::MakeDescription(48000, 1);
  ASSERT_EQ(d->Create(&description), 1);
  EXPECT_EQ(Seam::SampleRate(*d), 48000u);
  EXPECT_EQ(Seam::Input(*d).GetLength(), 0);
  EXPECT_EQ(Seam::HeldPcm(*d), 0);
  EXPECT_EQ(Seam::StagedCount(*d), 0);
  EXPECT_EQ(Seam::LastTimeStamp(*d), -1);
  EXPECT_EQ(Seam::LastDuration(*d), 0);
  EXPECT_EQ(d->Create(nullptr), 0);
  EXPECT_TRUE(Seam::StorageOf(*d).Released());
}

TEST(DecoderTeardown, SafeOnANewInstanceAndTwice) {
  // A new instance owns nothing; its destruction tears down nothing.
  { auto fresh = std::make_unique<CMPADecoder>(); }

  auto d = std::make_unique<CMPADecoder>();
  const StreamDescription description = mpadec_test::MakeDescription(44100, 2);
  ASSERT_EQ(d->Create(&description), 1);
  Push(d.get(), SilentFrames(mpadec_test::kL3Mpeg1Stereo44, 2), 10);
  ASSERT_NE(d->Decode(), nullptr);
  const std::int64_t lastTimeStamp = Seam::LastTimeStamp(*d);
  const std::int32_t lastDuration = Seam::LastDuration(*d);
  const std::int32_t usedUp = Seam::UsedUpByLastPass(*d);
  // A failed creation opens and closes with a teardown: twice in a row here, and once more
  // in the destructor.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(d->Create(nullptr), 0);
    EXPECT_TRUE(Seam::StorageOf(*d).Released());
    EXPECT_EQ(Seam::StagedCount(*d), 0);
    // The running figures stay as they were.
    EXPECT_EQ(Seam::LastTimeStamp(*d), lastTimeStamp);
    EXPECT_EQ(Seam::LastDuration(*d), lastDuration);
    EXPECT_EQ(Seam::UsedUpByLastPass(*d), usedUp);
    EXPECT_EQ(Seam::SampleRate(*d), 44100u);
  }
}

// The instance's storage and the figures taken at creation, which Reset keeps.
struct KeptStorage {
  explicit KeptStorage(const CMPADecoder& d)
      : record(BytesOf(Seam::Output(d))),
        storage(Seam::StorageOf(d)),
        usedUp(Seam::UsedUpByLastPass(d)),
        sampleRate(Seam::SampleRate(d)) {}

  bool operator==(const KeptStorage& o) const {
    return record == o.record && storage == o.storage && usedUp == o.usedUp &&
           sampleRate == o.sampleRate;
  }

  Bytes record;
  Seam::Storage storage;
  std::int32_t usedUp;
  std::uint32_t sampleRate;
};

// On a new instance, a reset leaves libmad's records byte for byte as they are.
struct LibmadRecords {
  explicit LibmadRecords(CMPADecoder& d) {
    const Seam::Libmad records = Seam::LibmadOf(d);
    stream = BytesOf(records.stream);
    frame = BytesOf(records.frame);
    synth = BytesOf(records.synth);
  }
  bool operator==(const LibmadRecords& o) const {
    return stream == o.stream && frame == o.frame && synth == o.synth;
  }
  Bytes stream, frame, synth;
};

void ExpectResetState(const CMPADecoder& d) {
  EXPECT_EQ(Seam::Input(d).GetLength(), 0);
  EXPECT_EQ(Seam::Input(d).FirstTimeCode(), nullptr);
  EXPECT_EQ(Seam::HeldPcm(d), 0);
  EXPECT_EQ(Seam::StagedCount(d), 0);
  EXPECT_TRUE(Seam::StagingAllZero(d));
  EXPECT_EQ(Seam::LastTimeStamp(d), -1);
  EXPECT_EQ(Seam::LastDuration(d), 0);
}

TEST(DecoderReset, OnAFreshInstanceOnlyTheStagingBytesChange) {
  DecoderPtr d = MakeDecoder(44100, 2);
  ASSERT_NE(d, nullptr);
  Seam::FillStaging(*d, 0xAB);
  const KeptStorage before(*d);
  const LibmadRecords libmadBefore(*d);
  d->Reset();
  ExpectResetState(*d);
  EXPECT_TRUE(KeptStorage(*d) == before);
  EXPECT_TRUE(LibmadRecords(*d) == libmadBefore);

  // A second reset leaves the very same state.
  d->Reset();
  ExpectResetState(*d);
  EXPECT_TRUE(KeptStorage(*d) == before);
  EXPECT_TRUE(LibmadRecords(*d) == libmadBefore);
}

TEST(DecoderReset, AfterDecodingDropsEverythingOfTheOldPositionButTheStorage) {
  const mpadec_test::FrameKind& kind = mpadec_test::kL3Mpeg1Stereo44;
  DecoderPtr d = MakeDecoder(44100, 2);
  ASSERT_NE(d, nullptr);
  // 50 frames: one pass decodes 49 of them (225792 bytes of PCM, more than one output holds);
  // the 50th stays staged, and more input waits behind it.
  Push(d.get(), SilentFrames(kind, 50), 1000);
  ASSERT_NE(Decode(d.get()), nullptr);
  Push(d.get(), SilentFrames(kind, 2), 2000);
  ASSERT_GT(Seam::HeldPcm(*d), 0);
  ASSERT_GT(Seam::StagedCount(*d), 0);
  ASSERT_GT(Seam::Input(*d).GetLength(), 0);
  ASSERT_NE(Seam::LastTimeStamp(*d), -1);
  // libmad has allocated its layer III buffers. Silent frames leave its state near zero, so
  // give it what a real stream's position would leave behind.
  const Seam::Libmad records = Seam::LibmadOf(*d);
  ASSERT_NE(records.stream.main_data, nullptr);
  ASSERT_NE(records.frame.overlap, nullptr);
  records.stream.md_len = 300;
  records.stream.freerate = 160000;
  records.stream.sync = 1;
  std::memset(records.frame.overlap, 0x55, sizeof *records.frame.overlap);
  std::memset(records.frame.sbsample, 0x66, sizeof records.frame.sbsample);
  records.frame.header.flags |= MAD_FLAG_INCOMPLETE;
  std::memset(records.synth.filter, 0x77, sizeof records.synth.filter);
  records.synth.phase = 7;

  const KeptStorage before(*d);
  d->Reset();
  ExpectResetState(*d);
  EXPECT_TRUE(KeptStorage(*d) == before) << "reset changed the storage or the output record";

  // libmad's records as a new instance has them, with its buffers kept.
  EXPECT_EQ(records.stream.md_len, 0u);
  EXPECT_EQ(records.stream.freerate, 0u);
  EXPECT_EQ(records.stream.sync, 0);
  EXPECT_EQ(records.stream.this_frame, nullptr);
  EXPECT_EQ(records.stream.error, MAD_ERROR_NONE);
  EXPECT_EQ(records.stream.options, 0);
  EXPECT_TRUE(AllBytesAre(reinterpret_cast<const std::uint8_t*>(records.frame.overlap),
                          sizeof *records.frame.overlap, 0));
  EXPECT_TRUE(AllBytesAre(reinterpret_cast<const std::uint8_t*>(records.frame.sbsample),
                          sizeof records.frame.sbsample, 0));
  EXPECT_EQ(records.frame.header.flags, 0);
  EXPECT_EQ(records.frame.header.layer, 0);
  EXPECT_TRUE(AllBytesAre(reinterpret_cast<const std::uint8_t*>(records.synth.filter),
                          sizeof records.synth.filter, 0));
  EXPECT_EQ(records.synth.phase, 0u);
  EXPECT_EQ(records.synth.pcm.samplerate, 0u);
  EXPECT_EQ(records.synth.pcm.length, 0u);

  EXPECT_EQ(Decode(d.get()), nullptr);
  EXPECT_EQ(Seam::LastTimeStamp(*d), -1);
  // Decoding goes on from the new input alone.
  Bytes next = SilentFrames(kind, 2);
  next.resize(next.size() + 8, 0);  // the bytes behind the last frame
  Push(d.get(), next, 5000000);
  const std::vector<mpadec_test::Output> outputs = mpadec_test::DecodeAll(d.get());
  ASSERT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].pcm.size(), 2u * 4608u);
  EXPECT_EQ(outputs[0].timeStamp, 5000000);
}

TEST(DecoderDestruction, AfterAnyStateReleasesEverything) {
  // The address sanitizer's leak check stands behind this test.
  const mpadec_test::FrameKind& kind = mpadec_test::kL3Mpeg1Stereo44;
  { DecoderPtr never = MakeDecoder(44100, 2); }
  {
    DecoderPtr reset = MakeDecoder(44100, 2);
    reset->Reset();
  }
  {
    DecoderPtr busy = MakeDecoder(44100, 2);
    Push(busy.get(), SilentFrames(kind, 60), 0);
    ASSERT_NE(Decode(busy.get()), nullptr);
    Push(busy.get(), SilentFrames(kind, 1), 1);
  }
  {
    DecoderPtr resetAfterUse = MakeDecoder(44100, 2);
    Push(resetAfterUse.get(), SilentFrames(kind, 3), 0);
    ASSERT_NE(Decode(resetAfterUse.get()), nullptr);
    resetAfterUse->Reset();
    resetAfterUse->Reset();
  }
}

}  // namespace
