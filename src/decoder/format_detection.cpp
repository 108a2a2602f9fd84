// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/format_detection.h"

#include <mad.h>

#include <cstring>
#include <limits>
#include <new>

#include "buffers/buffer_stream.h"
#include "decoder/libmad_records.h"
#include "decoder/pcm_duration.h"

namespace {

// libmad state that lives for one call.
struct ProbeState {
  mad_stream* stream = nullptr;
  mad_frame* frame = nullptr;
  mad_synth* synth = nullptr;

  bool Init() { return MpaNewLibmadRecords(stream, frame, synth); }
  ~ProbeState() { MpaDeleteLibmadRecords(stream, frame, synth); }

  // Lets libmad parse the header at bytes[0]; true when it yielded a sample rate. (A sample
  // holds at most 2^32 - 1 bytes, which libmad's unsigned long length takes on every target.)
  bool Attempt(const std::uint8_t* bytes, std::uint32_t n) {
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
    format->bitsPerSample = kBitsPerSample;
    format->bytesPerSecond =
        static_cast<std::uint32_t>(MpaBytesPerSecond(rate, channels, kBitsPerSample));
    *bitRate = static_cast<std::uint32_t>(frame->header.bitrate);
  }

  void ReportFourcc(ProbeContext* context) const {
    const int layer = frame->header.layer;
    if (layer >= MAD_LAYER_I && layer <= MAD_LAYER_III)
      std::memcpy(context->fourcc, kLayerFourccs[layer - MAD_LAYER_I], MPADEC_FOURCC_SIZE);
  }
};

bool ValidSample(const InputSample* sample, const AudioFormat* format,
                 const std::uint32_t* bitRate) {
  return sample != nullptr && format != nullptr && bitRate != nullptr && sample->data != nullptr &&
         sample->dataOffset <= sample->dataSize;
}

void DetectSingle(const InputSample* sample, AudioFormat* format, std::uint32_t* bitRate) {
  if (!ValidSample(sample, format, bitRate)) return;
  const std::uint8_t* bytes = sample->data + sample->dataOffset;
  const std::uint32_t size = sample->dataSize - sample->dataOffset;
  const std::int32_t sync =
      MpaFindSync(bytes, size > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
                             ? std::numeric_limits<std::int32_t>::max()
                             : static_cast<std::int32_t>(size));
  if (sync < 0) return;
  ProbeState probe;
  if (probe.Init() && probe.Attempt(bytes + sync, size - static_cast<std::uint32_t>(sync)))
    probe.Report(format, bitRate);
}

// Appends n bytes to the context's accumulator, creating it first if there is none. At most
// MAD_BUFFER_GUARD bytes are ever kept, so the 2048-byte array never grows; when memory is short
// for the accumulator itself nothing is kept.
void Keep(ProbeContext* context, const std::uint8_t* bytes, std::int32_t n) {
  auto* accumulator = static_cast<BufferStream*>(context->accumulator);
  if (accumulator == nullptr) {
    accumulator = BufferStream::Create(kProbeAccumulatorCapacity);
    if (accumulator == nullptr) return;
    context->accumulator = accumulator;
  }
  accumulator->Write(bytes, n);
}

// Accumulating detection examines the bytes that earlier calls kept, followed by the sample's.
// What it keeps after a failed attempt is the start of the examined bytes from their first sync
// position, and only up to MAD_BUFFER_GUARD bytes of it: libmad parses the header at that
// position once that many bytes lie ahead of it, and then either fills in the sample rate (the
// call succeeds) or rejects the header for good, whatever bytes follow. So a later call finds
// the same sync position first and comes to the same answer with these bytes as with all of
// them, and a context fed without end holds a few bytes instead of everything it was fed.
//
// Fewer than MAD_BUFFER_GUARD kept bytes wait for more; a full MAD_BUFFER_GUARD of them stand
// for a header already rejected, which no later call need try again. So libmad is set up only
// by the call that first has MAD_BUFFER_GUARD bytes from a sync on, the accumulator is created
// only by a call that has bytes to keep, and every other call costs time in proportion to its
// own bytes, allocating nothing.
void DetectAccumulating(const InputSample* sample, ProbeContext* context, AudioFormat* format,
                        std::uint32_t* bitRate) {
  if (!ValidSample(sample, format, bitRate)) return;
  const std::uint32_t fresh = sample->dataSize - sample->dataOffset;
  if (fresh > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return;
  const std::uint8_t* bytes = sample->data + sample->dataOffset;

  auto* accumulator = static_cast<BufferStream*>(context->accumulator);
  const std::int32_t held = accumulator == nullptr ? 0 : accumulator->GetLength();
  if (held == MAD_BUFFER_GUARD) return;  // the header there was rejected
  const std::int64_t length = held + static_cast<std::int64_t>(fresh);
  if (length > std::numeric_limits<std::int32_t>::max()) return;
  if (length < MAD_BUFFER_GUARD) {
    // Too few bytes for libmad to judge a header: kept from the first sync, which begins the
    // bytes already kept.
    const std::int32_t sync = held != 0 ? 0 : MpaFindSync(bytes, static_cast<std::int32_t>(fresh));
    if (sync >= 0) Keep(context, bytes + sync, static_cast<std::int32_t>(fresh) - sync);
    return;
  }

  // The kept bytes and the sample's, in one piece for libmad.
  const std::uint8_t* examined = bytes;
  std::uint8_t* copy = nullptr;
  if (held != 0) {
    copy = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(length)];
    if (copy == nullptr) return;  // out of memory: the kept bytes stay
    accumulator->Read(copy, held);
    if (fresh != 0) std::memcpy(copy + held, bytes, fresh);
    examined = copy;
  }
  const std::int32_t sync = MpaFindSync(examined, static_cast<std::int32_t>(length));
  const std::int32_t rest = static_cast<std::int32_t>(length) - sync;
  ProbeState probe;
  if (sync < 0) {
    // No sync at all: nothing is kept.
  } else if (rest < MAD_BUFFER_GUARD) {
    Keep(context, examined + sync, rest);
  } else if (!probe.Init()) {
    if (held != 0) accumulator->Write(copy, held);  // out of memory: the kept bytes stay
  } else if (probe.Attempt(examined + sync, static_cast<std::uint32_t>(rest))) {
    probe.ReportFourcc(context);
    probe.Report(format, bitRate);
  } else {
    Keep(context, examined + sync, MAD_BUFFER_GUARD);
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
  if (context == nullptr) {
    DetectSingle(sample, format, bitRate);
  } else if (context->state == MPADEC_PROBE_RELEASE) {
    Release(context);
  } else if (context->state == MPADEC_PROBE_DETECT || context->state == MPADEC_PROBE_CONTINUE) {
    DetectAccumulating(sample, context, format, bitRate);
  }
}
