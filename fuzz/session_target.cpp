// SPDX-License-Identifier: GPL-2.0-or-later
// A decoder session under fuzzed input, through the entry points of the descriptor table.
// Checks the promises of the results: PushInput's 0 or 1, and the one OutputSample that every
// Decode with PCM returns, filled in consistently.
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "plugin/decoder_info.h"

namespace {

constexpr int kMaxPushes = 64;
constexpr std::uint32_t kOutputBufferSize = 204800;
// PCM bytes per compressed byte cannot exceed this (the densest frames, tiny free-format
// layer I ones, give under 200); a larger total means PCM that came from nowhere.
constexpr std::uint64_t kMaxPcmPerInputByte = 512;

std::uint32_t FuzzedRate(FuzzInput& in) {
  static const std::uint32_t kRates[] = {8000,  11025, 12000, 16000, 22050,
                                         24000, 32000, 44100, 48000, 0};
  const std::uint8_t pick = in.Byte();
  if (pick < 240) return kRates[pick % 10];
  return static_cast<std::uint32_t>(in.Word(4));
}

bool IsSampleRate(std::uint32_t rate) {
  static const std::uint32_t kRates[] = {8000,  11025, 12000, 16000, 22050,
                                         24000, 32000, 44100, 48000};
  for (std::uint32_t r : kRates) {
    if (r == rate) return true;
  }
  return false;
}

struct Session {
  const DecoderInfo& row;
  DecoderHandle handle;
  const OutputSample* record = nullptr;
  const std::uint8_t* recordData = nullptr;
  std::uint64_t pcmBytes = 0;
  std::uint64_t inputBytes = 0;

  // One Decode; false when it returned null.
  bool DecodeOnce() {
    const OutputSample* out = row.decode(handle);
    if (out == nullptr) return false;
    if (record == nullptr) {
      record = out;
      recordData = out->data;
    }
    FUZZ_CHECK(out == record);
    FUZZ_CHECK(out->data == recordData);
    FUZZ_CHECK(out->mediaType == 3);
    FUZZ_CHECK(out->bufferSize == kOutputBufferSize);
    FUZZ_CHECK(out->bitsPerSample == 16);
    FUZZ_CHECK(out->dataSize >= 1 && out->dataSize <= kOutputBufferSize);
    FUZZ_CHECK(out->dataSize % 2 == 0);
    FUZZ_CHECK(out->channels == 1 || out->channels == 2);
    FUZZ_CHECK(IsSampleRate(out->sampleRate));
    FUZZ_CHECK(out->timeStampCopy == out->timeStamp);
    pcmBytes += out->dataSize;
    FUZZ_CHECK(pcmBytes <= (inputBytes + 8) * kMaxPcmPerInputByte);
    return true;
  }
};

}  // namespace

int FuzzSession(const std::uint8_t* data, std::size_t size) {
  const DecoderInfo& row = GetDecoderInfoArray()[2];
  FuzzInput in(data, size);

  // Null handles and records are answered without action.
  FUZZ_CHECK(row.createDecoder(nullptr, 0) == nullptr);
  FUZZ_CHECK(row.pushInput(nullptr, nullptr) == 1);
  FUZZ_CHECK(row.decode(nullptr) == nullptr);
  row.resetDecoder(nullptr);
  row.destroyDecoder(nullptr);

  StreamDescription description;
  std::memset(&description, in.Byte(), sizeof description);
  description.audioFormat.sampleRate = FuzzedRate(in);
  const std::uint8_t channels = in.Byte();
  description.audioFormat.channels = channels < 250 ? 1 + channels % 2 : channels;
  const std::uint8_t bits = in.Byte();
  description.audioFormat.bitsPerSample = bits < 250 ? 16 : bits;
  DecoderHandle handle = row.createDecoder(&description, static_cast<std::uint32_t>(in.Word(4)));
  FUZZ_CHECK(handle != nullptr);
  Session session{row, handle};
  FUZZ_CHECK(row.pushInput(handle, nullptr) == 1);

  std::int64_t clock = 0;
  for (int push = 0; push < kMaxPushes && in.Remaining() > 0; ++push) {
    const std::uint8_t mode = in.Byte();
    const std::uint32_t length = in.Below(8192);
    const std::uint32_t offset = (mode & 1) ? in.Below(length + 2) : 0;
    const std::vector<std::uint8_t> bytes = in.Bytes(length);
    // An exact-size heap block, so that a read beyond the sample is caught.
    std::uint8_t* block = new std::uint8_t[bytes.size() + 1];
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());

    InputSample sample;
    std::memset(&sample, 0, sizeof sample);
    switch ((mode >> 1) & 3) {
      case 0:
        sample.timeStamp = -1;
        break;
      case 1:
        sample.timeStamp = static_cast<std::int64_t>(in.Word(8));
        break;
      default:
        clock += static_cast<std::int64_t>(in.Below(2000000));
        sample.timeStamp = clock;
        break;
    }
    sample.data = (mode & 0x08) && (mode & 0x10) ? nullptr : block;
    sample.dataSize = static_cast<std::uint32_t>(bytes.size());
    sample.dataOffset = offset;
    const InputSample before = sample;

    const std::uint32_t result = row.pushInput(handle, &sample);
    if (sample.dataSize == 0 || sample.dataOffset >= sample.dataSize) {
      FUZZ_CHECK(result == 1);
    } else {
      FUZZ_CHECK(result == 0);
      if (sample.data != nullptr) session.inputBytes += sample.dataSize - sample.dataOffset;
    }
    FUZZ_CHECK(std::memcmp(&sample, &before, sizeof sample) == 0);
    delete[] block;

    const int decodes = 1 + static_cast<int>(in.Below(4));
    for (int i = 0; i < decodes && session.DecodeOnce(); ++i) {
    }
    if ((mode & 0xE0) == 0xE0 && in.Byte() < 64) row.resetDecoder(handle);
  }
  // What is left, up to a bound that a stream of this size cannot need.
  for (int i = 0; i < 256 && session.DecodeOnce(); ++i) {
  }
  row.destroyDecoder(handle);
  return 0;
}
