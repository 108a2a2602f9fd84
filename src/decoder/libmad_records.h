// SPDX-License-Identifier: GPL-2.0-or-later
// libmad's three decoding records on the heap, as the decoder and format detection hold them:
// each allocated without throwing and set up by libmad's own init call (with the bundled
// libmad's vector code, on the one code path asked of the processor for the set), and released
// with libmad's finish calls.
#ifndef MPADEC_DECODER_LIBMAD_RECORDS_H
#define MPADEC_DECODER_LIBMAD_RECORDS_H

#include <mad.h>

// Allocates and initialises the records into the three null pointers given, in the order
// stream, frame, synth. false when memory is short: the records allocated before the failure
// stay in their pointers, initialised, for MpaDeleteLibmadRecords to release.
bool MpaNewLibmadRecords(mad_stream*& stream, mad_frame*& frame, mad_synth*& synth);

// Sets the synthesis record up afresh (empty filters, phase 0, no PCM), as mad_synth_init does,
// on the code path it already has: the processor is not asked again.
void MpaResetSynth(mad_synth* synth);

// Finishes and frees whichever of the records are there, synth first, then frame, then
// stream, and sets each pointer to null. Safe on null pointers and safe to repeat.
void MpaDeleteLibmadRecords(mad_stream*& stream, mad_frame*& frame, mad_synth*& synth);

#endif  // MPADEC_DECODER_LIBMAD_RECORDS_H
