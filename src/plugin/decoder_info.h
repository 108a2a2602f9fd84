// SPDX-License-Identifier: GPL-2.0-or-later
// The exported descriptor table: three decoders (layer I, II, III) and an all-zero row.
#ifndef MPADEC_PLUGIN_DECODER_INFO_H
#define MPADEC_PLUGIN_DECODER_INFO_H

#include "plugin/records.h"

#if defined(_WIN32)
#define MPADEC_EXPORT
#else
#define MPADEC_EXPORT __attribute__((visibility("default")))
#endif

// Rows in the table, the terminator included.
constexpr int kDecoderInfoRows = 4;

// The library's only export: the first row of the static table. Same address on every call.
extern "C" MPADEC_EXPORT const DecoderInfo* GetDecoderInfoArray();

#endif  // MPADEC_PLUGIN_DECODER_INFO_H
