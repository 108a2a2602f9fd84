// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/pcm_units.h"

#include <cstdio>
#include <limits>

namespace host {

// Converts between byte counts, 100-ns times, frames and seconds; the limit is tested in double
// because casting an out-of-range value to an integer is undefined.
std::int32_t pcmDuration(std::uint64_t bytes, std::uint32_t bytesPerSecond) {
  if (bytes == 0 || bytesPerSecond == 0) return 0;
  const double units = static_cast<double>(bytes) / static_cast<double>(bytesPerSecond) *
                       static_cast<double>(kTimeUnitsPerSecond);
  constexpr std::int32_t kLongest = std::numeric_limits<std::int32_t>::max();
  if (units >= static_cast<double>(kLongest)) return kLongest;
  return static_cast<std::int32_t>(units);
}

// Whole seconds are split off so that only the remainder is multiplied by the rate before
// dividing, which avoids overflow. At 44100, time 400 is frame 1.764 and gives 2.
std::int64_t sampleAtTime(std::int64_t time, std::uint32_t rate) {
  const std::int64_t whole = time / kTimeUnitsPerSecond;
  const std::int64_t part = time % kTimeUnitsPerSecond;
  return whole * rate + (part * rate + kTimeUnitsPerSecond / 2) / kTimeUnitsPerSecond;
}

double secondsOfTime(std::int64_t time) {
  return static_cast<double>(time) / static_cast<double>(kTimeUnitsPerSecond);
}

std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.3f s", seconds);
  return buffer;
}

}  // namespace host
