// SPDX-License-Identifier: GPL-2.0-or-later
// CMPADecoder creation, reset and teardown: the figures taken from the description, the state of
// a new instance, what a reset drops and what it keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "decoder/mpa_decoder.h"
#include "decoder_test_util.h"
#include "plugin/entry_points.h"

namespace {

using mpadec_test::Bytes;
using mpadec_test::DecoderPtr;
using mpadec_test::MakeDecoder;
using mpadec_test::Push;
using mpadec_test::SilentFrames;
using mpadec_test::Staged;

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
    std::int32_t bytesPerSecond;
  };
  const std::vector<Case> cases = {
      {44100, 2, 16, 176400}, {11025, 1, 12, 16537}, {48000, 2, 16, 192000}, {8000, 1, 8, 8000},
      {22050, 2, 24, 132300}, {0, 2, 16, 0},         {44100, 0, 16, 0},      {44100, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.sampleRate << " Hz, " << c.channels << " ch, " << c.bits << " bits");
    DecoderPtr d = MakeDecoder(c.sampleRate, c.channels, c.bits);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->bytesPerSecond, c.bytesPerSecond);
    EXPECT_EQ(d->sampleRate, c.sampleRate);
  }
}

TEST(DecoderCreation, FreshInstance) {
  DecoderPtr d = MakeDecoder(44100, 2);
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->stream, nullptr);
  ASSERT_NE(d->frame, nullptr);
  ASSERT_NE(d->synth, nullptr);
  EXPECT_EQ(d->stream->options, 0);
  EXPECT_EQ(d->frame->options, 0);
  ASSERT_NE(d->inputBuffer, nullptr);
  EXPECT_EQ(d->inputBuffer->GetLength(), 0);
  EXPECT_EQ(d->inputBuffer->GetCapacity(), 20480);
  EXPECT_EQ(d->inputBuffer->FirstTimeCode(), nullptr);
  ASSERT_NE(d->pcmBuffer, nullptr);
  EXPECT_EQ(d->pcmBuffer->GetLength(), 0);
  EXPECT_EQ(d->pcmBuffer->GetCapacity(), 204800);
  EXPECT_EQ(d->stagingEnd, d->stagingBuffer);
  EXPECT_EQ(d->lastTimeStamp, -1);
  EXPECT_EQ(d->lastDuration, 0);
  ASSERT_NE(d->outputSample, nullptr);
  EXPECT_EQ(d->outputSample->mediaType, 3u);
  EXPECT_EQ(d->outputSample->bufferSize, 204800u);
  EXPECT_NE(d->outputSample->data, nullptr);
  // The whole PCM buffer is there to be written.
  std::memset(d->outputSample->data, 0x11, 204800);
}

TEST(DecoderCreation, DecodeBeforeAnyInputChangesNothing) {
  DecoderPtr d = MakeDecoder(44100, 2);
  ASSERT_NE(d, nullptr);
  d->stagingLength = 4321;
  const Bytes record = BytesOf(*d->outputSample);
  EXPECT_EQ(Decode(d.get()), nullptr);
  EXPECT_EQ(d->stagingLength, 4321);
  EXPECT_EQ(Staged(*d), 0);
  EXPECT_EQ(d->lastTimeStamp, -1);
  EXPECT_EQ(BytesOf(*d->outputSample), record);
}

TEST(DecoderCreation, CreateAgainReplacesEverything) {
  DecoderPtr d = MakeDecoder(44100, 2);
  ASSERT_NE(d, nullptr);
  Push(d.get(), SilentFrames(mpadec_test::kL3Mpeg1Stereo44, 3), 0);
  ASSERT_NE(Decode(d.get()), nullptr);
  const StreamDescription description = mpadec_test::Description(48000, 1);
  ASSERT_EQ(d->Create(&description), 1);
  EXPECT_EQ(d->bytesPerSecond, 96000);
  EXPECT_EQ(d->sampleRate, 48000u);
  EXPECT_EQ(d->inputBuffer->GetLength(), 0);
  EXPECT_EQ(d->pcmBuffer->GetLength(), 0);
  EXPECT_EQ(Staged(*d), 0);
  EXPECT_EQ(d->lastTimeStamp, -1);
  EXPECT_EQ(d->lastDuration, 0);
  EXPECT_EQ(d->Create(nullptr), 0);
  EXPECT_EQ(d->stream, nullptr);
  EXPECT_EQ(d->outputSample, nullptr);
}

TEST(DecoderTeardown, SafeOnANewInstanceAndTwice) {
  auto d = std::make_unique<CMPADecoder>();
  d->Teardown();
  EXPECT_EQ(d->stagingEnd, d->stagingBuffer);
  EXPECT_EQ(d->stream, nullptr);

  const StreamDescription description = mpadec_test::Description(44100, 2);
  ASSERT_EQ(d->Create(&description), 1);
  Push(d.get(), SilentFrames(mpadec_test::kL3Mpeg1Stereo44, 2), 10);
  ASSERT_NE(d->Decode(), nullptr);
  const std::int64_t lastTimeStamp = d->lastTimeStamp;
  const std::int32_t lastDuration = d->lastDuration;
  const std::int32_t stagingLength = d->stagingLength;
  d->Teardown();
  EXPECT_EQ(d->stream, nullptr);
  EXPECT_EQ(d->frame, nullptr);
  EXPECT_EQ(d->synth, nullptr);
  EXPECT_EQ(d->inputBuffer, nullptr);
  EXPECT_EQ(d->pcmBuffer, nullptr);
  EXPECT_EQ(d->outputSample, nullptr);
  EXPECT_EQ(d->stagingEnd, d->stagingBuffer);
  // The running figures stay as they were.
  EXPECT_EQ(d->lastTimeStamp, lastTimeStamp);
  EXPECT_EQ(d->lastDuration, lastDuration);
  EXPECT_EQ(d->stagingLength, stagingLength);
  EXPECT_EQ(d->bytesPerSecond, 176400);
  EXPECT_EQ(d->sampleRate, 44100u);
  d->Teardown();
  EXPECT_EQ(d->stagingEnd, d->stagingBuffer);
}

// The instance's storage and the figures taken at creation, which Reset keeps.
struct KeptStorage {
  explicit KeptStorage(const CMPADecoder& d)
      : record(BytesOf(*d.outputSample)),
        pointers({d.stream, d.frame, d.synth, d.inputBuffer, d.pcmBuffer, d.outputSample,
                  d.outputSample->data, d.inputBuffer->GetArray(), d.pcmBuffer->GetArray(),
                  d.stream->main_data, d.frame->overlap}),
        capacities({d.inputBuffer->GetCapacity(), d.pcmBuffer->GetCapacity()}),
        stagingLength(d.stagingLength),
        bytesPerSecond(d.bytesPerSecond),
        sampleRate(d.sampleRate) {}

  bool operator==(const KeptStorage& o) const {
    return record == o.record && pointers == o.pointers && capacities == o.capacities &&
           stagingLength == o.stagingLength && bytesPerSecond == o.bytesPerSecond &&
           sampleRate == o.sampleRate;
  }

  Bytes record;
  std::vector<const void*> pointers;
  std::vector<std::int32_t> capacities;
  std::int32_t stagingLength;
  std::int32_t bytesPerSecond;
  std::uint32_t sampleRate;
};

// On a new instance, a reset leaves libmad's records byte for byte as they are.
struct LibmadRecords {
  explicit LibmadRecords(const CMPADecoder& d)
      : stream(BytesOf(*d.stream)), frame(BytesOf(*d.frame)), synth(BytesOf(*d.synth)) {}
  bool operator==(const LibmadRecords& o) const {
    return stream == o.stream && frame == o.frame && synth == o.synth;
  }
  Bytes stream, frame, synth;
};

void ExpectResetState(const CMPADecoder& d) {
  EXPECT_EQ(d.inputBuffer->GetLength(), 0);
  EXPECT_EQ(d.inputBuffer->FirstTimeCode(), nullptr);
  EXPECT_EQ(d.pcmBuffer->GetLength(), 0);
  EXPECT_EQ(d.stagingEnd, d.stagingBuffer);
  EXPECT_TRUE(AllBytesAre(d.stagingBuffer, sizeof d.stagingBuffer, 0));
  EXPECT_EQ(d.lastTimeStamp, -1);
  EXPECT_EQ(d.lastDuration, 0);
}

TEST(DecoderReset, OnAFreshInstanceOnlyTheStagingBytesChange) {
  DecoderPtr d = MakeDecoder(44100, 2);
  ASSERT_NE(d, nullptr);
  std::memset(d->stagingBuffer, 0xAB, sizeof d->stagingBuffer);
  d->stagingLength = 77;
  const KeptStorage before(*d);
  const LibmadRecords libmadBefore(*d);
  d->Reset();
  ExpectResetState(*d);
  EXPECT_TRUE(KeptStorage(*d) == before);
  EXPECT_TRUE(LibmadRecords(*d) == libmadBefore);

  // A second reset leaves the very same instance.
  const Bytes once(reinterpret_cast<const std::uint8_t*>(d.get()),
                   reinterpret_cast<const std::uint8_t*>(d.get()) + sizeof(CMPADecoder));
  d->Reset();
  const Bytes twice(reinterpret_cast<const std::uint8_t*>(d.get()),
                    reinterpret_cast<const std::uint8_t*>(d.get()) + sizeof(CMPADecoder));
  EXPECT_TRUE(once == twice);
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
  ASSERT_GT(d->pcmBuffer->GetLength(), 0);
  ASSERT_GT(Staged(*d), 0);
  ASSERT_GT(d->inputBuffer->GetLength(), 0);
  ASSERT_NE(d->lastTimeStamp, -1);
  // libmad has allocated its layer III buffers. Silent frames leave its state near zero, so
  // give it what a real stream's position would leave behind.
  ASSERT_NE(d->stream->main_data, nullptr);
  ASSERT_NE(d->frame->overlap, nullptr);
  d->stream->md_len = 300;
  d->stream->freerate = 160000;
  d->stream->sync = 1;
  std::memset(d->frame->overlap, 0x55, sizeof *d->frame->overlap);
  std::memset(d->frame->sbsample, 0x66, sizeof d->frame->sbsample);
  d->frame->header.flags |= MAD_FLAG_INCOMPLETE;
  std::memset(d->synth->filter, 0x77, sizeof d->synth->filter);
  d->synth->phase = 7;

  const KeptStorage before(*d);
  d->Reset();
  ExpectResetState(*d);
  EXPECT_TRUE(KeptStorage(*d) == before) << "reset changed the storage or the output record";

  // libmad's records as a new instance has them, with its buffers kept.
  EXPECT_EQ(d->stream->md_len, 0u);
  EXPECT_EQ(d->stream->freerate, 0u);
  EXPECT_EQ(d->stream->sync, 0);
  EXPECT_EQ(d->stream->this_frame, nullptr);
  EXPECT_EQ(d->stream->error, MAD_ERROR_NONE);
  EXPECT_EQ(d->stream->options, 0);
  EXPECT_TRUE(AllBytesAre(reinterpret_cast<const std::uint8_t*>(d->frame->overlap),
                          sizeof *d->frame->overlap, 0));
  EXPECT_TRUE(AllBytesAre(reinterpret_cast<const std::uint8_t*>(d->frame->sbsample),
                          sizeof d->frame->sbsample, 0));
  EXPECT_EQ(d->frame->header.flags, 0);
  EXPECT_EQ(d->frame->header.layer, 0);
  EXPECT_TRUE(AllBytesAre(reinterpret_cast<const std::uint8_t*>(d->synth->filter),
                          sizeof d->synth->filter, 0));
  EXPECT_EQ(d->synth->phase, 0u);
  EXPECT_EQ(d->synth->pcm.samplerate, 0u);
  EXPECT_EQ(d->synth->pcm.length, 0u);

  EXPECT_EQ(Decode(d.get()), nullptr);
  EXPECT_EQ(d->lastTimeStamp, -1);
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
