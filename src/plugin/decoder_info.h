// SPDX-License-Identifier: GPL-2.0-or-later
// The exported descriptor table: three decoders (layer I, II, III) and an all-zero row.
#ifndef MPADEC_PLUGIN_DECODER_INFO_H
#define MPADEC_PLUGIN_DECODER_INFO_H

#include "plugin/records.h"

// Rows in the table, the terminator included.
constexpr int kDecoderInfoRows = 4;

// The library's only export, GetDecoderInfoArray, is declared in the public header.

#endif  // MPADEC_PLUGIN_DECODER_INFO_H
