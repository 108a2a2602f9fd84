// SPDX-License-Identifier: GPL-2.0-or-later
// The units the host plans in. PCM is counted in frames (one sample of every channel): a frame's
// bytes, a time's frame and a byte count's duration are derived here and nowhere else, from the
// plug-in's sample width and time unit.
#ifndef MPADEC_HOST_PCM_UNITS_H
#define MPADEC_HOST_PCM_UNITS_H

#include <cstdint>
#include <string>

#include "files/plugin_values.h"

namespace host {

// Bytes of one PCM frame of `channels` channels.
constexpr std::int64_t pcmFrameBytes(std::uint32_t channels) {
  return static_cast<std::int64_t>(channels) * kBytesPerSample;
}

// Bytes of PCM a second of `rate` frames of `channels` channels takes.
constexpr std::int64_t pcmBytesPerSecond(std::uint32_t rate, std::uint32_t channels) {
  return static_cast<std::int64_t>(rate) * pcmFrameBytes(channels);
}

// The duration of `bytes` of PCM at `bytesPerSecond`, in 100-ns units, as the plug-in gives an
// output sample's: bytes / bytesPerSecond seconds in double precision, truncated toward zero;
// 0 without bytes or rate. A duration beyond the 32-bit range (a rate of a few bytes a second)
// is held at its edge.
std::int32_t pcmDuration(std::uint64_t bytes, std::uint32_t bytesPerSecond);

// Frame of `rate` at `time` (100-ns units), rounded to the nearest.
std::int64_t sampleAtTime(std::int64_t time, std::uint32_t rate);

// A time in 100-ns units as seconds.
double secondsOfTime(std::int64_t time);

// Seconds as messages show them: "1.500 s".
std::string secondsText(double seconds);

}  // namespace host

#endif  // MPADEC_HOST_PCM_UNITS_H
