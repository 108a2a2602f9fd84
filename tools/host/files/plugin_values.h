// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in's values as the host uses them: C++ spellings of constants of the public header
// <mpadec/mpadec.h>, the one header of the plug-in the host includes (its records, entry-point
// types and layouts come from there too).
#ifndef MPADEC_HOST_PLUGIN_VALUES_H
#define MPADEC_HOST_PLUGIN_VALUES_H

#include <mpadec/mpadec.h>

#include <cstdint>

namespace host {

// Times are signed counts of 100-ns units; this value means "no time".
constexpr std::int64_t kNoTime = MPADEC_NO_TIME;

// Time stamps and durations count this many units a second.
constexpr std::int64_t kTimeUnitsPerSecond = MPADEC_TIME_UNITS_PER_SECOND;

// The width of every PCM sample the plug-in gives out, in bits, and in bytes for one sample of
// one channel.
constexpr std::uint32_t kBitsPerSample = MPADEC_BITS_PER_SAMPLE;
constexpr std::uint32_t kBytesPerSample = kBitsPerSample / 8;

// The FourCC of each layer's decoder, layer I first (no terminator is part of the code).
inline constexpr const char* kLayerFourccs[3] = {MPADEC_FOURCC_MP1A, MPADEC_FOURCC_MP2A,
                                                 MPADEC_FOURCC_MP3};

// The name of the library's one export.
constexpr const char* kGetDecoderInfoArrayName = MPADEC_EXPORT_NAME;

}  // namespace host

#endif  // MPADEC_HOST_PLUGIN_VALUES_H
