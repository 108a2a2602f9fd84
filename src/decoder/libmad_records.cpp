// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/libmad_records.h"

#include <new>

// Builds and releases libmad's stream, frame and synthesis records, initialising each right after
// its allocation so that a partly built set can be torn down.
bool MpaNewLibmadRecords(mad_stream*& stream, mad_frame*& frame, mad_synth*& synth) {
  stream = new (std::nothrow) mad_stream;
  if (stream == nullptr) return false;
  mad_stream_init(stream);
  frame = new (std::nothrow) mad_frame;
  if (frame == nullptr) return false;
  mad_frame_init(frame);
  synth = new (std::nothrow) mad_synth;
  if (synth == nullptr) return false;
  mad_synth_init(synth);
  return true;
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
