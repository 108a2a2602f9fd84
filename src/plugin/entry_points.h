// SPDX-License-Identifier: GPL-2.0-or-later
// The six entry points that every descriptor row carries, in slot order. Each tests its
// arguments and hands the work to the decoder; none lets an exception out.
#ifndef MPADEC_PLUGIN_ENTRY_POINTS_H
#define MPADEC_PLUGIN_ENTRY_POINTS_H

#include <cstdint>

#include "plugin/records.h"

// Slot 0: reports the stream format through format, bitRate and context->fourcc.
void MPADEC_CALL DetectFormat(const InputSample* sample, ProbeContext* context, AudioFormat* format,
                              std::uint32_t* bitRate, std::uint32_t ignored);
// Slot 1: a new instance for the described stream, or null.
DecoderHandle MPADEC_CALL CreateDecoder(const StreamDescription* description,
                                        std::uint32_t ignored);
// Slot 2: takes the sample's unconsumed bytes with its time stamp. MPADEC_PUSH_TAKEN (also when
// the sample had no data address) or MPADEC_PUSH_NOT_TAKEN.
std::uint32_t MPADEC_CALL PushInput(DecoderHandle decoder, const InputSample* sample);
// Slot 3: the instance's OutputSample holding the next PCM, or null.
OutputSample* MPADEC_CALL Decode(DecoderHandle decoder);
// Slot 4: drops everything buffered, for a seek or flush.
void MPADEC_CALL ResetDecoder(DecoderHandle decoder);
// Slot 5: frees the instance and everything it owns.
void MPADEC_CALL DestroyDecoder(DecoderHandle decoder);

#endif  // MPADEC_PLUGIN_ENTRY_POINTS_H
