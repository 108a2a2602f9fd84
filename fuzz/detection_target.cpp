// SPDX-License-Identifier: GPL-2.0-or-later
// Format detection under fuzzed input. Every call's outcome is compared with what the header
// bits say (header_oracle.h) and, in accumulating detection, with a plain model that keeps
// every byte fed since the last success and lets a fresh libmad parse the header at the first
// sync position of all of them: the same answers, bit rates of free-format streams included,
// while the accumulator itself keeps only the first 8 bytes from that position.
#include <mad.h>

#include <cstring>
#include <vector>

#include "buffers/buffer_stream.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_targets.h"
#include "header_oracle.h"
#include "plugin/decoder_info.h"

namespace {

constexpr int kMaxCalls = 64;
constexpr std::uint8_t kUnwritten = 0xA5;

// The bytes an accumulator holds, oldest first.
std::vector<std::uint8_t> Contents(const BufferStream& buffer) {
  std::vector<std::uint8_t> out;
  const std::uint8_t* array = buffer.GetArray();
  std::int32_t pos = buffer.GetReadPos();
  for (std::int32_t i = 0; i < buffer.GetLength(); ++i) {
    if (pos == buffer.GetCapacity()) pos = 0;
    out.push_back(array[pos++]);
  }
  return out;
}

struct Outputs {
  AudioFormat format;
  std::uint32_t bitRate;
  Outputs() {
    std::memset(&format, kUnwritten, sizeof format);
    std::memset(&bitRate, kUnwritten, sizeof bitRate);
  }
  bool Untouched() const {
    Outputs fresh;
    return std::memcmp(&format, &fresh.format, sizeof format) == 0 && bitRate == fresh.bitRate;
  }
};

// What the model detects in all the bytes it holds: libmad's answer at the first sync position.
struct ModelAnswer {
  bool detected = false;
  AudioFormat format{};
  std::uint32_t bitRate = 0;
  int layer = 0;
};

ModelAnswer ModelDetect(const std::vector<std::uint8_t>& bytes, const ExpectedFormat& oracle) {
  ModelAnswer answer;
  if (!oracle.hasSync) return answer;
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, bytes.data() + oracle.sync,
                    static_cast<unsigned long>(bytes.size() - oracle.sync));
  mad_frame_decode(&frame, &stream);
  mad_synth_frame(&synth, &frame);
  if (frame.header.samplerate != 0) {
    answer.detected = true;
    const std::uint32_t channels = synth.pcm.channels == 0 ? 2 : synth.pcm.channels;
    answer.format = {frame.header.samplerate, channels, 16, frame.header.samplerate * channels * 2};
    answer.bitRate = static_cast<std::uint32_t>(frame.header.bitrate);
    answer.layer = frame.header.layer;
  }
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return answer;
}

void CheckReported(const Outputs& out, const ExpectedFormat& expected) {
  FUZZ_CHECK(out.format.sampleRate == expected.sampleRate);
  FUZZ_CHECK(out.format.channels == expected.channels);
  FUZZ_CHECK(out.format.bitsPerSample == 16);
  FUZZ_CHECK(out.format.bytesPerSecond == expected.sampleRate * expected.channels * 2);
  if (expected.bitRate != 0) FUZZ_CHECK(out.bitRate == expected.bitRate);
}

}  // namespace

int FuzzDetection(const std::uint8_t* data, std::size_t size) {
  const DecoderInfo& row = GetDecoderInfoArray()[0];
  FuzzInput in(data, size);
  ProbeContext context;
  std::memset(&context, 0, sizeof context);
  context.accumulator = nullptr;
  std::vector<std::uint8_t> model;  // every byte fed since the last success, from the sync on

  for (int call = 0; call < kMaxCalls && in.Remaining() > 0; ++call) {
    const std::uint8_t mode = in.Byte();
    // The sample: a run of stream bytes in an exact-size heap block, so that a read beyond
    // it is caught, with a fuzzed offset (now and then beyond the size, which is refused).
    const std::uint32_t length = in.Below(4096);
    const std::uint32_t offset = (mode & 0x40) ? in.Below(length + 3) : 0;
    std::vector<std::uint8_t> bytes = in.Bytes(length);
    std::uint8_t* block = new std::uint8_t[bytes.size() + 1];
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    InputSample sample;
    std::memset(&sample, 0, sizeof sample);
    sample.timeStamp = -1;
    sample.data = (mode & 0x80) && (mode & 0x20) ? nullptr : block;
    sample.dataSize = static_cast<std::uint32_t>(bytes.size());
    sample.dataOffset = offset;
    const InputSample before = sample;
    const bool usable = sample.data != nullptr && offset <= sample.dataSize;
    const std::uint8_t* fresh = block + (usable ? offset : 0);
    const std::size_t freshSize = usable ? sample.dataSize - offset : 0;

    Outputs out;
    const bool nullOutputs = (mode & 0x80) && (mode & 0x10);
    AudioFormat* format = nullOutputs && (mode & 1) ? nullptr : &out.format;
    std::uint32_t* bitRate = nullOutputs && !(mode & 1) ? nullptr : &out.bitRate;
    const bool valid = usable && format != nullptr && bitRate != nullptr;

    switch ((mode >> 2) & 3) {
      case 0: {  // single-sample detection
        row.detectFormat(&sample, nullptr, format, bitRate, in.Byte());
        const ExpectedFormat expected = ExpectFormat(fresh, freshSize);
        if (valid && expected.detected) {
          CheckReported(out, expected);
        } else {
          FUZZ_CHECK(out.Untouched());
        }
        break;
      }
      case 1:
      case 2: {  // accumulating detection, state 0 or 1
        context.state = (mode >> 2) & 1 ? 0 : 1;
        char fourcc[4];
        std::memcpy(fourcc, context.fourcc, 4);
        row.detectFormat(&sample, &context, format, bitRate, in.Byte());
        if (!valid) {
          FUZZ_CHECK(out.Untouched());
          FUZZ_CHECK(std::memcmp(fourcc, context.fourcc, 4) == 0);
          break;
        }
        model.insert(model.end(), fresh, fresh + freshSize);
        const ExpectedFormat expected = ExpectFormat(model.data(), model.size());
        const ModelAnswer answer = ModelDetect(model, expected);
        FUZZ_CHECK(answer.detected == expected.detected);
        if (expected.detected) {
          CheckReported(out, expected);
          FUZZ_CHECK(std::memcmp(&out.format, &answer.format, sizeof out.format) == 0);
          FUZZ_CHECK(out.bitRate == answer.bitRate);
          FUZZ_CHECK(answer.layer == expected.layer);
          static const char kFourccs[3][4] = {
              {'M', 'P', '1', 'A'}, {'M', 'P', '2', 'A'}, {'M', 'P', '3', ' '}};
          FUZZ_CHECK(std::memcmp(context.fourcc, kFourccs[expected.layer - 1], 4) == 0);
          model.clear();
        } else {
          FUZZ_CHECK(out.Untouched());
          FUZZ_CHECK(std::memcmp(fourcc, context.fourcc, 4) == 0);
          if (expected.hasSync) {
            model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(expected.sync));
          } else {
            model.clear();
          }
        }
        const std::vector<std::uint8_t> kept(
            model.begin(),
            model.begin() + static_cast<std::ptrdiff_t>(
                                model.size() < MAD_BUFFER_GUARD ? model.size() : MAD_BUFFER_GUARD));
        // The accumulator is created by the first call that has bytes to keep.
        FUZZ_CHECK(context.accumulator != nullptr
                       ? Contents(*static_cast<BufferStream*>(context.accumulator)) == kept
                       : kept.empty());
        break;
      }
      default: {
        if (mode & 1) {  // release: the other arguments are not looked at
          context.state = 2;
          row.detectFormat((mode & 2) ? nullptr : &sample, &context, nullptr, nullptr, 0);
          FUZZ_CHECK(context.accumulator == nullptr);
          model.clear();
        } else {  // a state that does nothing
          context.state = (mode & 2) ? -1 : static_cast<std::int32_t>(3 + in.Below(1000));
          void* accumulator = context.accumulator;
          row.detectFormat(&sample, &context, format, bitRate, 0);
          FUZZ_CHECK(context.accumulator == accumulator);
          FUZZ_CHECK(out.Untouched());
        }
        break;
      }
    }
    FUZZ_CHECK(std::memcmp(&sample, &before, sizeof sample) == 0);
    delete[] block;
  }
  context.state = 2;
  row.detectFormat(nullptr, &context, nullptr, nullptr, 0);
  FUZZ_CHECK(context.accumulator == nullptr);
  return 0;
}
