// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/format_detection.h"

#include <mad.h>

#include <cstring>
#include <limits>
#include <new>

#include "buffers/buffer_stream.h"

namespace {

// libmad state that lives for one call.
struct ProbeState {
  mad_stream* stream = nullptr;
  mad_frame* frame = nullptr;
  mad_synth* synth = nullptr;

  bool Init() {
    stream = new (std::nothrow) mad_stream;
    if (stream == nullptr) return false;
    mad_stream_init(stream);
    frame = new (std::nothrow) mad_frame;
    if (frame == nullptr) return false;
    mad_frame_init(frame);
    synth = new (std::nothrow) mad_synth;
    if (synth == nullptr) return false;
    mad_synth_init(synth);
    return true;
  }

  ~ProbeState() {
    if (frame != nullptr) mad_frame_finish(frame);
    if (stream != nullptr) mad_stream_finish(stream);
    delete synth;
    delete frame;
    delete stream;
  }

  // Lets libmad parse the header at bytes[0]; true when it yielded a sample rate.
  bool Attempt(const std::uint8_t* bytes, std::size_t n) {
    mad_stream_buffer(stream, bytes, n);
    mad_frame_decode(frame, stream);
    mad_synth_frame(synth, frame);
    return frame->header.samplerate != 0;
  }

  void Report(AudioFormat* format, std::uint32_t* bitRate) const {
    const std::uint32_t rate = frame->header.samplerate;
    const std::uint32_t channels = synth->pcm.channels == 0 ? 2 : synth->pcm.channels;
    format->sampleRate = rate;
    format->channels = channels;
    format->bitsPerSample = 16;
    format->bytesPerSecond =
        static_cast<std::uint32_t>(static_cast<std::int32_t>(rate * channels * 16) / 8);
    *bitRate = static_cast<std::uint32_t>(frame->header.bitrate);
  }

  void ReportFourcc(ProbeContext* context) const {
    static const char kFourccs[3][4] = {
        {'M', 'P', '1', 'A'}, {'M', 'P', '2', 'A'}, {'M', 'P', '3', ' '}};
    const int layer = frame->header.layer;
    if (layer >= MAD_LAYER_I && layer <= MAD_LAYER_III)
      std::memcpy(context->fourcc, kFourccs[layer - MAD_LAYER_I], 4);
  }
};

bool ValidSample(const InputSample* sample, const AudioFormat* format,
                 const std::uint32_t* bitRate) {
  return sample != nullptr && format != nullptr && bitRate != nullptr && sample->data != nullptr &&
         sample->dataOffset <= sample->dataSize;
}

void DetectSingle(ProbeState& probe, const InputSample* sample, AudioFormat* format,
                  std::uint32_t* bitRate) {
  if (!ValidSample(sample, format, bitRate)) return;
  const std::uint8_t* bytes = sample->data + sample->dataOffset;
  const std::size_t size = sample->dataSize - sample->dataOffset;
  const std::int32_t sync =
      MpaFindSync(bytes, size > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())
                             ? std::numeric_limits<std::int32_t>::max()
                             : static_cast<std::int32_t>(size));
  if (sync < 0) return;
  if (probe.Attempt(bytes + sync, size - static_cast<std::size_t>(sync)))
    probe.Report(format, bitRate);
}

void DetectAccumulating(ProbeState& probe, const InputSample* sample, ProbeContext* context,
                        AudioFormat* format, std::uint32_t* bitRate) {
  if (!ValidSample(sample, format, bitRate)) return;
  const std::uint32_t fresh = sample->dataSize - sample->dataOffset;
  if (fresh > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return;

  auto* accumulator = static_cast<BufferStream*>(context->accumulator);
  const bool created = accumulator == nullptr;
  if (created) {
    accumulator = BufferStream::Create(kProbeAccumulatorCapacity);
    if (accumulator == nullptr) return;
  }
  std::uint8_t* copy = nullptr;
  if (fresh == 0 ||
      accumulator->Write(sample->data + sample->dataOffset, static_cast<std::int32_t>(fresh)) !=
          BufferStream::kWriteFailed) {
    const std::int32_t held = accumulator->GetLength();
    copy = new (std::nothrow) std::uint8_t[held > 0 ? held : 1];
  }
  if (copy == nullptr) {
    // Out of memory: an accumulator made by this call goes again; an older one keeps its bytes.
    if (created) delete accumulator;
    return;
  }
  context->accumulator = accumulator;
  const std::int32_t length = accumulator->GetLength();
  accumulator->Read(copy, length);

  const std::int32_t sync = MpaFindSync(copy, length);
  if (sync >= 0) {
    const std::int32_t rest = length - sync;
    if (probe.Attempt(copy + sync, static_cast<std::size_t>(rest))) {
      probe.ReportFourcc(context);
      probe.Report(format, bitRate);
    } else {
      // Try the same sync position again once more bytes have arrived. The accumulator held
      // all of these bytes a moment ago, so this never grows it.
      accumulator->Write(copy + sync, rest);
    }
  }
  delete[] copy;
}

void Release(ProbeContext* context) {
  delete static_cast<BufferStream*>(context->accumulator);
  context->accumulator = nullptr;
}

}  // namespace

std::int32_t MpaFindSync(const std::uint8_t* bytes, std::int32_t size) {
  for (std::int32_t p = 0; p + 1 < size; ++p) {
    if (bytes[p] == 0xFF && (bytes[p + 1] & 0xE0) == 0xE0) return p;
  }
  return -1;
}

void MpaDetectFormat(const InputSample* sample, ProbeContext* context, AudioFormat* format,
                     std::uint32_t* bitRate) {
  ProbeState probe;
  const bool ready = probe.Init();
  if (context != nullptr && context->state == MPADEC_PROBE_RELEASE) {
    // Released even when memory is short: the accumulator would leak otherwise.
    Release(context);
    return;
  }
  if (!ready) return;
  if (context == nullptr) {
    DetectSingle(probe, sample, format, bitRate);
  } else if (context->state == MPADEC_PROBE_DETECT || context->state == MPADEC_PROBE_CONTINUE) {
    DetectAccumulating(probe, sample, context, format, bitRate);
  }
}
