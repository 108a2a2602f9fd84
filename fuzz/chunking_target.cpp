// SPDX-License-Identifier: GPL-2.0-or-later
// The same stream pushed in two ways must give the same audio: once in chunks of 4 KiB, once in
// chunks of fuzzed sizes (1 byte to 300 KB, more than the decoder stages in one pass),
// optionally behind a run of zero bytes, all without time stamps, with Decode drained after
// every push and 8 zero bytes at the end.
//
// Checks: the two runs give the same PCM; every value carries the same format label in both
// (each output's sampleRate and channels, spread over its values), so the labels follow the
// frames, not the pushes; every output has no time stamp and the duration of its own PCM in its
// own format; and the decoder holds no PCM once a run is drained. Both runs use one instance,
// reset before each, so the second also checks that a reset leaves nothing of the first.
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "plugin/decoder_info.h"

namespace {

constexpr std::size_t kReferenceChunk = 4096;

// What a run handed out: the PCM values, and for each value the format of its output.
struct Run {
  std::vector<std::uint8_t> pcm;
  std::vector<std::uint64_t> labels;  // one per 16-bit value: rate << 8 | channels
  std::int64_t durations = 0;
  std::size_t outputs = 0;
};

void Drain(const DecoderInfo& row, DecoderHandle handle, Run& run) {
  while (const OutputSample* out = row.decode(handle)) {
    FUZZ_CHECK(out->dataSize >= 2 && out->dataSize % 2 == 0 && out->dataSize <= 204800);
    FUZZ_CHECK(out->channels == 1 || out->channels == 2);
    FUZZ_CHECK(out->timeStamp == -1 && out->timeStampCopy == -1);
    const double seconds =
        static_cast<double>(out->dataSize) / (2.0 * out->channels * out->sampleRate);
    FUZZ_CHECK(out->duration == static_cast<std::int32_t>(seconds * 1e7));
    run.pcm.insert(run.pcm.end(), out->data, out->data + out->dataSize);
    run.labels.insert(run.labels.end(), out->dataSize / 2,
                      static_cast<std::uint64_t>(out->sampleRate) << 8 | out->channels);
    run.durations += out->duration;
    ++run.outputs;
  }
}

// Runs on an instance that an earlier run may have used, reset first: a reset instance decodes
// as a new one does, and creating the instance's buffers anew for every run would cost most of
// a run's time.
Run Decode(const DecoderInfo& row, DecoderHandle handle, const std::vector<std::uint8_t>& stream,
           const std::vector<std::size_t>& sizes) {
  Run run;
  row.resetDecoder(handle);
  InputSample sample;
  std::memset(&sample, 0, sizeof sample);
  sample.timeStamp = -1;
  std::size_t next = 0;
  for (std::size_t at = 0; at < stream.size();) {
    const std::size_t size = sizes[next++ % sizes.size()];
    const std::size_t n = size < stream.size() - at ? size : stream.size() - at;
    sample.data = stream.data() + at;
    sample.dataSize = static_cast<std::uint32_t>(n);
    FUZZ_CHECK(row.pushInput(handle, &sample) == 0);
    Drain(row, handle, run);
    at += n;
  }
  static const std::uint8_t kGuard[8] = {};
  sample.data = kGuard;
  sample.dataSize = sizeof kGuard;
  FUZZ_CHECK(row.pushInput(handle, &sample) == 0);
  Drain(row, handle, run);
  FUZZ_CHECK(row.decode(handle) == nullptr);
  return run;
}

}  // namespace

int FuzzChunking(const std::uint8_t* data, std::size_t size) {
  const DecoderInfo& row = GetDecoderInfoArray()[2];
  FuzzInput in(data, size);

  static const std::uint32_t kRates[] = {8000,  11025, 12000, 16000, 22050,
                                         24000, 32000, 44100, 48000};
  // One instance for each described format, kept from run to run.
  static DecoderHandle instances[9][2];
  const std::uint32_t rate = in.Below(9);
  const std::uint32_t channels = in.Below(2);
  DecoderHandle& handle = instances[rate][channels];
  if (handle == nullptr) {
    StreamDescription description;
    std::memset(&description, 0, sizeof description);
    description.audioFormat.sampleRate = kRates[rate];
    description.audioFormat.channels = 1 + channels;
    description.audioFormat.bitsPerSample = 16;
    handle = row.createDecoder(&description, 0);
    FUZZ_CHECK(handle != nullptr);
  }

  // Up to 16 chunk sizes, taken in turn: mostly small, some beyond a staging buffer's 204800.
  std::vector<std::size_t> sizes;
  const std::uint32_t count = 1 + in.Below(16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t kind = in.Byte();
    if (kind < 96) {
      sizes.push_back(1 + in.Below(64));
    } else if (kind < 240) {
      sizes.push_back(1 + in.Below(8192));
    } else {
      sizes.push_back(1 + in.Below(300000));
    }
  }
  const std::uint8_t prefix = in.Byte();
  // Now and then zeros in front: a few hundred bytes, or rarely more than two staging buffers.
  const std::size_t zeros = prefix < 224 ? 0 : prefix < 253 ? in.Below(600) : in.Below(420000);

  std::vector<std::uint8_t> stream(zeros, 0);
  const std::vector<std::uint8_t> bytes = in.Bytes(in.Remaining());
  stream.insert(stream.end(), bytes.begin(), bytes.end());

  const Run reference = Decode(row, handle, stream, {kReferenceChunk});
  const Run fuzzed = Decode(row, handle, stream, sizes);
  FUZZ_CHECK(fuzzed.pcm == reference.pcm);
  FUZZ_CHECK(fuzzed.labels == reference.labels);
  // Each duration is truncated to whole units, so the sums differ by under one per output.
  const std::int64_t slack = static_cast<std::int64_t>(reference.outputs + fuzzed.outputs);
  FUZZ_CHECK(fuzzed.durations - reference.durations <= slack &&
             reference.durations - fuzzed.durations <= slack);
  return 0;
}
