// SPDX-License-Identifier: GPL-2.0-or-later
// The plug-in boundary as the project's C++ code uses it. The records, the entry-point types,
// the calling conventions and the constants are those of the public C header
// include/mpadec/mpadec.h, which defines, documents and pins them (layout checks included);
// this header only adds C++ spellings of some of its constants, and the sizes derived from them.
#ifndef MPADEC_PLUGIN_RECORDS_H
#define MPADEC_PLUGIN_RECORDS_H

#include <mpadec/mpadec.h>

#include <cstdint>

// Times are signed counts of 100-ns units; this value means "no time".
constexpr std::int64_t kNoTime = MPADEC_NO_TIME;

// Time stamps and durations count this many units a second.
constexpr std::int64_t kTimeUnitsPerSecond = MPADEC_TIME_UNITS_PER_SECOND;

// The width of every PCM sample the plug-in gives out, in bits, and in bytes for one sample of
// one channel; a PCM frame takes kBytesPerSample times the channels.
constexpr std::uint32_t kBitsPerSample = MPADEC_BITS_PER_SAMPLE;
constexpr std::uint32_t kBytesPerSample = kBitsPerSample / 8;

// The FourCC of each layer's decoder, layer I first (no terminator is part of the code).
inline constexpr const char* kLayerFourccs[3] = {MPADEC_FOURCC_MP1A, MPADEC_FOURCC_MP2A,
                                                 MPADEC_FOURCC_MP3};

// The name of the library's one export.
constexpr const char* kGetDecoderInfoArrayName = MPADEC_EXPORT_NAME;

#endif  // MPADEC_PLUGIN_RECORDS_H
