// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/libmad_records.h"

#include <new>

#if defined(MPADEC_LIBMAD_SIMD)
#include <mad_simd.h>
#endif

bool MpaNewLibmadRecords(mad_stream*& stream, mad_frame*& frame, mad_synth*& synth) {
  stream = new (std::nothrow) mad_stream;
  if (stream == nullptr) return false;
  mad_stream_init(stream);
  frame = new (std::nothrow) mad_frame;
  if (frame == nullptr) return false;
#if defined(MPADEC_LIBMAD_SIMD)
  // The processor is asked once for both records: each init call would ask it again, and
  // cpuid under a hypervisor takes microseconds.
  const unsigned int path = mad_simd_best();
  mad_frame_init_path(frame, path);
#else
  mad_frame_init(frame);
#endif
  synth = new (std::nothrow) mad_synth;
  if (synth == nullptr) return false;
#if defined(MPADEC_LIBMAD_SIMD)
  mad_synth_init_path(synth, path);
#else
  mad_synth_init(synth);
#endif
  return true;
}

void MpaResetSynth(mad_synth* synth) {
#if defined(MPADEC_LIBMAD_SIMD)
  mad_synth_init_path(synth, synth->simd);
#else
  mad_synth_init(synth);
#endif
}

void MpaDeleteLibmadRecords(mad_stream*& stream, mad_frame*& frame, mad_synth*& synth) {
  // libmad has no finish call for the synthesis record.
  delete synth;
  synth = nullptr;
  // The finish calls read through the pointer, hence the null checks, and free buffers the record
  // owns, so they must precede delete.
  if (frame != nullptr) {
    mad_frame_finish(frame);
    delete frame;
    frame = nullptr;
  }
  if (stream != nullptr) {
    mad_stream_finish(stream);
    delete stream;
    stream = nullptr;
  }
}
