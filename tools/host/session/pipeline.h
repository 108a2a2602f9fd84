// SPDX-License-Identifier: GPL-2.0-or-later
// The decoding pipeline of one file: from the probed stream to the PCM to write, trimmed to the
// requested range of the whole decode's audio. A range is exact to the sample: the output
// equals the whole decode's PCM from sample round(start x rate) to round(end x rate), counted
// on the whole decode's timeline (behind the information frame's silence, and with gapless
// trimming behind the encoder delay too). Several jobs decode the range in segments on as many
// decoder instances in parallel threads, joined in order into the same bytes.
#ifndef MPADEC_HOST_PIPELINE_H
#define MPADEC_HOST_PIPELINE_H

#include <cstddef>
#include <cstdint>

#include "files/input_file.h"
#include "files/pcm_units.h"
#include "session/decode_session.h"
#include "session/pcm_trim.h"
#include "session/probe.h"
#include "session/worker_pool.h"

namespace host {

struct AudioRequest {
  DecodeOptions decode;
  bool gapless = true;           // drop a LAME tag's encoder delay and padding
  std::int64_t start = kNoTime;  // 100-ns units; kNoTime or 0: from the start
  std::int64_t end = kNoTime;    // 100-ns units, exclusive; kNoTime: to the end
  std::size_t jobs = 1;          // decoder instances working in parallel
  // Damage that the frame chain shows in the range ends the decode before it starts: the
  // result then carries the damage and no PCM.
  bool strict = false;
  // Frames per parallel segment; 0: the plan's own (see seek.h). Tests cut a short stream
  // into many segments with a few.
  std::size_t segmentFrames = 0;
  // Workers of a batch to share: with them, the decode starts on one instance and takes the
  // idle ones for more segments, up to `jobs` (see parallel_decode.h).
  WorkerPool* helpers = nullptr;
  // The jobs the segments are cut for (see planSegments); 0: `jobs`. A batch whose files keep
  // its workers busy cuts few, long segments (little preroll), yet enough for its end.
  std::size_t plannedJobs = 0;
};

// Most jobs one decode runs.
constexpr std::size_t kMaxJobs = 256;

// Decodes the requested part of `file`'s stream and hands the PCM to `onPiece` in order, and a
// log entry per output sample that reaches the output to `onLog` (may be null). The log's time
// stamps start at the requested start (0 without one). Throws HostError naming the file as
// decodeStream does, and when the start lies at or behind the end of the audio or the stream
// has no frame chain to seek in; nothing has been handed to `onPiece` then. The result's damage
// lists what the chain shows in the range and where the decode's PCM differs from the chain's.
DecodeStats decodeAudio(const ProbeResult& probe, InputFile& file, const AudioRequest& request,
                        const TrimmedOutput::PieceHandler& onPiece,
                        const TrimmedOutput::LogHandler& onLog, const ProgressHandler& onProgress);

}  // namespace host

#endif  // MPADEC_HOST_PIPELINE_H
