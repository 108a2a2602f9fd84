// SPDX-License-Identifier: GPL-2.0-or-later
// PCM timing as the decoder computes it and a host must repeat it: a format's bytes a second,
// and the duration of a run of PCM bytes as each OutputSample gives it, which a host computes
// for a part of one.
#ifndef MPADEC_DECODER_PCM_DURATION_H
#define MPADEC_DECODER_PCM_DURATION_H

#include <cstdint>
#include <limits>

#include "plugin/records.h"

// sampleRate * channels * bitsPerSample / 8 as the plug-in computes a stream's figure: the
// product wraps as a signed 32-bit value would, and the division truncates toward zero.
inline std::int32_t MpaBytesPerSecond(std::uint32_t sampleRate, std::uint32_t channels,
                                      std::uint32_t bitsPerSample) {
  return static_cast<std::int32_t>(sampleRate * channels * bitsPerSample) / 8;
}

// bytes / bytesPerSecond seconds in time units, in double precision, truncated toward zero. A
// rate of 0 gives 0. Only a nonsensical rate (a few bytes a second, or a negative figure from a
// wrapped description) leaves the 32-bit range; the result is then clamped to it.
inline std::int32_t MpaPcmDuration(std::uint64_t bytes, std::int64_t bytesPerSecond) {
  if (bytesPerSecond == 0) return 0;
  const double units = static_cast<double>(bytes) / static_cast<double>(bytesPerSecond) *
                       static_cast<double>(kTimeUnitsPerSecond);
  if (units >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (units <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(units);
}

#endif  // MPADEC_DECODER_PCM_DURATION_H
