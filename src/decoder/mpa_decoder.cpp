// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/mpa_decoder.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "decoder/libmad_records.h"
#include "decoder/pcm_conversion.h"
#include "decoder/pcm_duration.h"

namespace {

// A time stamp this close to the expected start, or this far from it, is replaced by it.
constexpr std::int32_t kSnapDistance = 320000;  // 32 ms
constexpr std::int32_t kJumpDistance = 882000;  // 88.2 ms

// Sums of the timeline wrap as two's-complement values would.
std::int64_t WrappingAdd(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// A free-format bit rate is measured from the distance between a header and the next one of its
// layer and sample rate. So that the measurement does not depend on how many bytes happen to be
// staged behind the header, it is made only with at least kFreeFormatLookahead +
// kFreeFormatSlack bytes behind it, and it counts only when the frame it gives is at most
// kFreeFormatLookahead bytes long: a frame that long has its next header among those bytes (its
// length is that distance, less under 64 bytes of rounding), and a longer one is given up as if
// no next header had been found. libmad accepts free-format layer III up to 640 kbit/s, at most
// 5760 bytes a frame; this leaves room for layer I and II at like rates.
constexpr std::ptrdiff_t kFreeFormatLookahead = 8192;
constexpr std::ptrdiff_t kFreeFormatSlack = 64;

// True when libmad has just given up on a free-format header because it found no next header
// to measure the bit rate from, with fewer bytes staged behind the header than a measurement
// needs: a lost sync reported at a valid sync word with a valid version and bit-rate index 0,
// the header skipped by one byte. Other lost syncs come from bytes that are no sync word, or
// from the reserved version.
bool AwaitingFreeBitRate(const mad_stream& s) {
  const unsigned char* h = s.this_frame;
  return s.error == MAD_ERROR_LOSTSYNC && h != nullptr && s.next_frame == h + 1 &&
         s.bufend - h >= 4 && s.bufend - h < kFreeFormatLookahead + kFreeFormatSlack &&
         h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && (h[1] & 0x18) != 0x08 && (h[2] & 0xF0) == 0;
}

// True when the header libmad has just decoded is a free-format one whose bit rate it measured
// in this call: it measures without a known rate, and whenever it was out of sync.
bool MeasuredFreeRate(const mad_header& header, int syncBefore, unsigned long freeRateBefore) {
  return (header.flags & MAD_FLAG_FREEFORMAT) != 0 &&
         (syncBefore == 0 || freeRateBefore == 0 ||
          (header.layer == MAD_LAYER_III && freeRateBefore > 640000));
}

}  // namespace

CMPADecoder::~CMPADecoder() { Teardown(); }

int CMPADecoder::Create(const StreamDescription* description) {
  Teardown();
  if (description == nullptr) return 0;
  if (!AllocateMembers()) {
    Teardown();
    return 0;
  }
  sampleRate = description->audioFormat.sampleRate;
  stagingEnd = stagingBuffer;
  resumeSync = 1;
  lastTimeStamp = kNoTime;
  lastDuration = 0;
  return 1;
}

bool CMPADecoder::AllocateMembers() {
  if (!MpaNewLibmadRecords(stream, frame, synth)) return false;

  inputBuffer = TimeCodeBufferStream::Create();
  if (inputBuffer == nullptr) return false;
  pcmBuffer = BufferStream::Create(kPcmBufferCapacity);
  if (pcmBuffer == nullptr) return false;

  OutputSample* out = new (std::nothrow) OutputSample();
  if (out == nullptr) return false;
  out->mediaType = kMediaType;
  out->data = new (std::nothrow) std::uint8_t[kOutputBufferSize];
  if (out->data == nullptr) {
    delete out;
    return false;
  }
  out->bufferSize = kOutputBufferSize;
  outputSample = out;
  return true;
}

void CMPADecoder::Teardown() {
  MpaDeleteLibmadRecords(stream, frame, synth);
  stagingEnd = stagingBuffer;
  if (inputBuffer != nullptr) {
    delete inputBuffer;
    inputBuffer = nullptr;
  }
  if (pcmBuffer != nullptr) {
    delete pcmBuffer;
    pcmBuffer = nullptr;
  }
  if (outputSample != nullptr) {
    delete[] outputSample->data;
    outputSample->data = nullptr;
    delete outputSample;
    outputSample = nullptr;
  }
}

void CMPADecoder::Reset() {
  inputBuffer->Reset();
  pcmBuffer->Clear();
  std::memset(stagingBuffer, 0, sizeof stagingBuffer);
  stagingEnd = stagingBuffer;
  lastDuration = 0;
  lastTimeStamp = kNoTime;
  ResetLibmad();
  resumeSync = 1;
  pcmSampleRate = 0;
  pcmChannels = 0;
}

void CMPADecoder::ResetLibmad() {
  // The stream starts again with an empty bit reservoir, no sync and no free-format bit rate.
  // Its main-data buffer, which libmad allocates on the first layer III frame, is handed back
  // to the initialised record instead of being freed: libmad reads none of it while the
  // reservoir is empty, and the next layer III frame then needs no allocation.
  unsigned char(*mainData)[MAD_BUFFER_MDLEN] = stream->main_data;
  if (mainData != nullptr) std::memset(*mainData, 0, sizeof *mainData);  // as NewMainData leaves it
  stream->main_data = nullptr;
  mad_stream_finish(stream);
  mad_stream_init(stream);
  stream->main_data = mainData;
  // The frame as mad_frame_init leaves it, but with its layer III overlap buffer kept and
  // zeroed rather than freed.
  mad_header_init(&frame->header);
  mad_frame_mute(frame);
  // Empty synthesis filters, phase 0, no PCM.
  MpaResetSynth(synth);
}

bool CMPADecoder::NewMainData() {
  // From the C heap, as libmad's own would be: mad_stream_finish frees it.
  auto* mainData =
      static_cast<unsigned char(*)[MAD_BUFFER_MDLEN]>(std::calloc(1, MAD_BUFFER_MDLEN));
  if (mainData == nullptr) return false;
  stream->main_data = mainData;
  return true;
}

bool CMPADecoder::ConvertFrame() {
  const mad_pcm& pcm = synth->pcm;
  const int length = pcm.length;
  const int bytes = length * static_cast<int>(pcm.channels * kBytesPerSample);
  // Room for the whole frame first, so that a failed growth drops the frame whole instead of
  // leaving one channel's value without the other's; grown as appends of one value each would
  // grow the buffer.
  if (!pcmBuffer->Reserve(bytes, kBytesPerSample)) return false;
  pcmSampleRate = pcm.samplerate;
  pcmChannels = pcm.channels;

  // The frame's values, then one append of them all: converted in place where they fit before
  // the end of the array, else through a copy that Write wraps.
  const mad_fixed_t* right = pcm.channels == 2 ? pcm.samples[1] : nullptr;
  if (std::uint8_t* space = pcmBuffer->AppendSpace(bytes)) {
    MpaConvertPcm(pcm.samples[0], right, length, space);
    pcmBuffer->CommitAppend(bytes);
    return true;
  }
  std::int16_t out[kMaxFramePcmBytes / kBytesPerSample];
  MpaConvertPcm(pcm.samples[0], right, length, out);
  pcmBuffer->Write(out, bytes);
  return true;
}

std::int32_t CMPADecoder::StageInput() {
  const std::int32_t waiting = inputBuffer->GetLength();
  const auto staged = static_cast<std::int32_t>(stagingEnd - stagingBuffer);
  if (waiting == 0 && staged == 0) return 0;
  const std::int32_t room = kStagingSize - staged;
  const std::int32_t n = waiting < room ? waiting : room;
  if (n != 0) stagingEnd += inputBuffer->Read(stagingEnd, n);
  return static_cast<std::int32_t>(stagingEnd - stagingBuffer);
}

bool CMPADecoder::Admissible(const mad_header& header) const {
  const auto distance = static_cast<std::int32_t>(sampleRate - header.samplerate);
  const std::int64_t absDistance = distance < 0 ? -static_cast<std::int64_t>(distance) : distance;
  return absDistance <= kSampleRateTolerance;
}

bool CMPADecoder::ContinuesPcm(const mad_header& header) const {
  return pcmBuffer->GetLength() == 0 ||
         (header.samplerate == pcmSampleRate &&
          static_cast<std::uint32_t>(MAD_NCHANNELS(&header)) == pcmChannels);
}

void CMPADecoder::DecodeStagedFrames() {
  for (;;) {
    // Where the pass stops, libmad is to go on as if the staged bytes had not ended: a frame
    // header that stood in sync at the point it stopped is trusted again, one that still had to
    // be confirmed by the header after it is searched for and confirmed again.
    resumeSync = stream->sync;
    const unsigned long freeRate = stream->freerate;
    if (mad_header_decode(&frame->header, stream) == -1) {
      // A failed call leaves the free-format bit rate as it was: what libmad measured on the
      // way, at headers it then rejected, would depend on the bytes staged.
      stream->freerate = freeRate;
      if (stream->error == MAD_ERROR_BUFLEN) return;
      if (AwaitingFreeBitRate(*stream)) {
        // The next header is not staged yet: keep the frame for a pass with more bytes.
        stream->next_frame = stream->this_frame;
        return;
      }
      continue;  // no frame here: libmad searches on
    }
    if (!MeasuredFreeRate(frame->header, resumeSync, freeRate)) {
      // Nor does a header libmad measured on the way and then rejected set the rate.
      stream->freerate = freeRate;
    } else if (stream->next_frame - stream->this_frame > kFreeFormatLookahead) {
      // Given up as a measurement without a next header would be: on from the next byte.
      stream->freerate = freeRate;
      stream->next_frame = stream->this_frame + 1;
      stream->sync = 0;
      stream->error = MAD_ERROR_LOSTSYNC;
      continue;
    }
    const bool admissible = Admissible(frame->header);
    if (admissible && !ContinuesPcm(frame->header)) {
      // A frame of another format waits until the PCM held before it has been handed out.
      stream->next_frame = stream->this_frame;
      return;
    }
    if (frame->header.layer == MAD_LAYER_III && stream->main_data == nullptr && !NewMainData()) {
      stream->next_frame = stream->this_frame;  // out of memory, as libmad would report it
      stream->error = MAD_ERROR_NOMEM;
      return;
    }
    if (mad_frame_decode(frame, stream) == -1) {
      // Out of memory libmad rewinds to the failing frame: the pass ends with it kept.
      if (stream->error == MAD_ERROR_NOMEM) return;
      continue;  // a damaged frame gives no PCM
    }
    // A frame too far from the described rate is still decoded and synthesised, so that the
    // frames after it find the state they would find anyway; only its PCM is dropped.
    mad_synth_frame(synth, frame);
    if (admissible && !ConvertFrame()) {
      resumeSync = stream->sync;  // out of memory: this frame's PCM is dropped
      return;
    }
  }
}

void CMPADecoder::KeepTail(std::int32_t staged) {
  auto tail = static_cast<std::int32_t>(stream->bufend - stream->next_frame);
  // A frame that cannot fit the staging buffer would hold it forever while input piles up:
  // give up its first byte so that libmad searches on from the next one.
  if (staged == kStagingSize && tail == kStagingSize) {
    tail = kStagingSize - 1;
    resumeSync = 0;
  }
  std::memmove(stagingBuffer, stream->bufend - tail, static_cast<std::size_t>(tail));
  lastPassUsedUp -= tail;
  stagingEnd = stagingBuffer + tail;
}

std::int32_t CMPADecoder::DecodingPass() {
  const std::int32_t staged = StageInput();
  if (staged == 0) return 0;
  lastPassUsedUp = staged;
  mad_stream_buffer(stream, stagingBuffer, static_cast<unsigned long>(staged));
  stream->sync = resumeSync;
  stagingEnd = stagingBuffer;
  stream->error = MAD_ERROR_NONE;
  DecodeStagedFrames();
  KeepTail(staged);
  return lastPassUsedUp;
}

bool CMPADecoder::PushInput(const std::uint8_t* bytes, std::int32_t n, std::int64_t timeStamp) {
  return inputBuffer->WriteTimeCoded(bytes, n, timeStamp) != BufferStream::kWriteFailed;
}

std::int64_t CMPADecoder::NextTimeStamp(std::int32_t usedUp) {
  std::int64_t timeStamp = inputBuffer->ConsumeTimeCode(lastPassUsedUp);
  inputBuffer->NoteBytesUsed(usedUp);
  if (lastTimeStamp == kNoTime) return timeStamp;
  const std::int64_t expected = WrappingAdd(lastTimeStamp, lastDuration);
  if (timeStamp == kNoTime) return expected;
  // The distance to the expected start is judged in the width of an output's duration: the low
  // 32 bits of its magnitude, read as a signed duration. Below 2^31 units (some 214 s) that is
  // the distance itself; beyond, only those low bits count.
  const std::uint64_t drift =
      static_cast<std::uint64_t>(timeStamp) - static_cast<std::uint64_t>(expected);
  const std::uint64_t driftMagnitude = static_cast<std::int64_t>(drift) < 0 ? ~drift + 1 : drift;
  const auto driftAsDuration =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(driftMagnitude));
  if (driftAsDuration > 0 && (driftAsDuration <= kSnapDistance || driftAsDuration >= kJumpDistance))
    return expected;
  return timeStamp;
}

OutputSample* CMPADecoder::Decode() {
  // Passes until one leaves PCM, or until the input is all staged and the last pass moved
  // nothing on: a stretch without audio hides none of the frames behind it. The bytes of a
  // pass without PCM are noted as used, as a decode that returned null would note them.
  std::int32_t usedUp = 0;
  for (;;) {
    const std::int32_t waiting = inputBuffer->GetLength();
    usedUp = DecodingPass();
    if (pcmBuffer->GetLength() != 0) break;
    inputBuffer->NoteBytesUsed(usedUp);
    const std::int32_t left = inputBuffer->GetLength();
    if (left == 0 || (left == waiting && usedUp == 0)) return nullptr;
  }

  OutputSample* out = outputSample;
  out->sampleRate = pcmSampleRate;
  out->channels = pcmChannels;
  out->bitsPerSample = kBitsPerSample;
  const std::int64_t timeStamp = NextTimeStamp(usedUp);
  lastTimeStamp = timeStamp;
  out->timeStamp = timeStamp;
  out->timeStampCopy = timeStamp;

  const std::int32_t pcmLength = pcmBuffer->GetLength();
  const std::int32_t count = pcmLength < kOutputBufferSize ? pcmLength : kOutputBufferSize;
  out->dataSize = static_cast<std::uint32_t>(count);
  pcmBuffer->Read(out->data, count);
  // pcmBuffer holds PCM of one format only, so the record's format is that of all its bytes,
  // and its duration their own length.
  out->duration =
      MpaPcmDuration(out->dataSize, MpaBytesPerSecond(pcmSampleRate, pcmChannels, kBitsPerSample));
  lastDuration = out->duration;
  return out;
}
