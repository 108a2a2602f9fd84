// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/entry_points.h"

#include <limits>
#include <new>

#include "decoder/format_detection.h"
#include "decoder/mpa_decoder.h"

namespace {

// Nothing below throws (every allocation is nothrow and libmad is C). Where the plug-in is built
// with exceptions, the handler only makes sure that none could ever cross into the host; the DLL
// is built without them and without the C++ runtime (src/CMakeLists.txt), so nothing in it can
// throw.
template <typename Result, typename Body>
Result guarded(Result fallback, Body body) noexcept {
#if defined(__cpp_exceptions)
  try {
    return body();
  } catch (...) {
    return fallback;
  }
#else
  static_cast<void>(fallback);
  return body();
#endif
}

template <typename Body>
void guarded(Body body) noexcept {
#if defined(__cpp_exceptions)
  try {
    body();
  } catch (...) {
  }
#else
  body();
#endif
}

}  // namespace

void MPADEC_CALL DetectFormat(const InputSample* sample, ProbeContext* context, AudioFormat* format,
                              std::uint32_t* bitRate, std::uint32_t) {
  guarded([&] { MpaDetectFormat(sample, context, format, bitRate); });
}

DecoderHandle MPADEC_CALL CreateDecoder(const StreamDescription* description, std::uint32_t) {
  if (description == nullptr) return nullptr;
  return guarded<DecoderHandle>(nullptr, [&]() -> DecoderHandle {
    CMPADecoder* decoder = new (std::nothrow) CMPADecoder;
    if (decoder == nullptr) return nullptr;
    if (decoder->Create(description) == 0) {
      delete decoder;
      return nullptr;
    }
    return decoder;
  });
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
  return guarded<std::uint32_t>(MPADEC_PUSH_NOT_TAKEN, [&]() -> std::uint32_t {
    auto* instance = static_cast<CMPADecoder*>(decoder);
    if (!instance->PushInput(sample->data + sample->dataOffset,
                             static_cast<std::int32_t>(remaining), sample->timeStamp))
      return MPADEC_PUSH_NOT_TAKEN;  // out of memory: nothing taken, nothing recorded
    return MPADEC_PUSH_TAKEN;
  });
}

OutputSample* MPADEC_CALL Decode(DecoderHandle decoder) {
  if (decoder == nullptr) return nullptr;
  return guarded<OutputSample*>(nullptr,
                                [&] { return static_cast<CMPADecoder*>(decoder)->Decode(); });
}

void MPADEC_CALL ResetDecoder(DecoderHandle decoder) {
  if (decoder == nullptr) return;
  guarded([&] { static_cast<CMPADecoder*>(decoder)->Reset(); });
}

void MPADEC_CALL DestroyDecoder(DecoderHandle decoder) {
  if (decoder == nullptr) return;
  guarded([&] { delete static_cast<CMPADecoder*>(decoder); });
}
