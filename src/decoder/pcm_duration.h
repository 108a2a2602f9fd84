// SPDX-License-Identifier: GPL-2.0-or-later
// The duration of a run of PCM bytes, as the decoder gives it in each OutputSample and as a host
// computes it for a part of one: bytes / bytesPerSecond seconds in time units, in double
// precision, truncated toward zero. A rate of 0 gives 0. Only a nonsensical rate (a few bytes a
// second, or a negative figure from a wrapped description) leaves the 32-bit range; the result
// is then clamped to it.
#ifndef MPADEC_DECODER_PCM_DURATION_H
#define MPADEC_DECODER_PCM_DURATION_H

#include <cstdint>
#include <limits>

#include "plugin/records.h"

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
