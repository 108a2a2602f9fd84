// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/entry_points.h"

#include <limits>
#include <new>

#include "decoder/format_detection.h"
#include "decoder/mpa_decoder.h"

// Nothing below throws (every allocation is nothrow and libmad is C); the handlers only make
// sure that no exception could ever cross into the host.

void MPADEC_CALL DetectFormat(const InputSample* sample, ProbeContext* context, AudioFormat* format,
                              std::uint32_t* bitRate, std::uint32_t) {
  try {
    MpaDetectFormat(sample, context, format, bitRate);
  } catch (...) {
  }
}

DecoderHandle MPADEC_CALL CreateDecoder(const StreamDescription* description, std::uint32_t) {
  if (description == nullptr) return nullptr;
  try {
    CMPADecoder* decoder = new (std::nothrow) CMPADecoder;
    if (decoder == nullptr) return nullptr;
    if (decoder->Create(description) == 0) {
      delete decoder;
      return nullptr;
    }
    return decoder;
  } catch (...) {
    return nullptr;
  }
}

std::uint32_t MPADEC_CALL PushInput(DecoderHandle decoder, const InputSample* sample) {
  if (decoder == nullptr || sample == nullptr) return MPADEC_PUSH_NOT_TAKEN;
  if (sample->dataSize == 0) return MPADEC_PUSH_NOT_TAKEN;
  // An offset beyond the valid bytes is refused rather than read as a huge count.
  if (sample->dataOffset >= sample->dataSize) return MPADEC_PUSH_NOT_TAKEN;
  const std::uint32_t remaining = sample->dataSize - sample->dataOffset;
  if (sample->data == nullptr) return MPADEC_PUSH_TAKEN;
  if (remaining > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
    return MPADEC_PUSH_NOT_TAKEN;
  try {
    auto* instance = static_cast<CMPADecoder*>(decoder);
    if (instance->inputBuffer->WriteTimeCoded(sample->data + sample->dataOffset,
                                              static_cast<std::int32_t>(remaining),
                                              sample->timeStamp) == BufferStream::kWriteFailed)
      return MPADEC_PUSH_NOT_TAKEN;  // out of memory: nothing taken, nothing recorded
    return MPADEC_PUSH_TAKEN;
  } catch (...) {
    return MPADEC_PUSH_NOT_TAKEN;
  }
}

OutputSample* MPADEC_CALL Decode(DecoderHandle decoder) {
  if (decoder == nullptr) return nullptr;
  try {
    return static_cast<CMPADecoder*>(decoder)->Decode();
  } catch (...) {
    return nullptr;
  }
}

void MPADEC_CALL ResetDecoder(DecoderHandle decoder) {
  if (decoder == nullptr) return;
  try {
    static_cast<CMPADecoder*>(decoder)->Reset();
  } catch (...) {
  }
}

void MPADEC_CALL DestroyDecoder(DecoderHandle decoder) {
  if (decoder == nullptr) return;
  try {
    delete static_cast<CMPADecoder*>(decoder);
  } catch (...) {
  }
}
