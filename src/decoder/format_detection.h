// SPDX-License-Identifier: GPL-2.0-or-later
// Stream format detection: which PCM format the first compressed bytes of a stream decode to.
//
// Each call builds its own libmad state, finds the first frame sync in the bytes it examines,
// lets libmad parse the header there and reports the format. With a null context only the
// sample's own bytes are examined; with a context in state 0 or 1 the bytes of successive calls
// are gathered in the context's accumulator until a header can be parsed; state 2 releases the
// accumulator. On success the format, the bit rate and (with a context) the FourCC are written;
// otherwise nothing is.
#ifndef MPADEC_DECODER_FORMAT_DETECTION_H
#define MPADEC_DECODER_FORMAT_DETECTION_H

#include <cstdint>

#include "plugin/records.h"

// Initial capacity of a context's accumulator.
constexpr std::int32_t kProbeAccumulatorCapacity = 2048;

void MpaDetectFormat(const InputSample* sample, ProbeContext* context, AudioFormat* format,
                     std::uint32_t* bitRate);

// First index p in [0, size - 2] with bytes[p] == 0xFF and (bytes[p + 1] & 0xE0) == 0xE0, or -1.
std::int32_t MpaFindSync(const std::uint8_t* bytes, std::int32_t size);

#endif  // MPADEC_DECODER_FORMAT_DETECTION_H
