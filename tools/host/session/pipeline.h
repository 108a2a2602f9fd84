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
#include "session/stream_plan.h"

namespace host {

// Most jobs one decode runs.
constexpr std::size_t kMaxJobs = 256;

// Decodes the part of `file`'s stream that `plan` requests and hands the PCM to `onPiece` in
// order, and a log entry per output sample that reaches the output to `onLog` (may be null).
// The log's time stamps start at the requested start (0 without one). Throws HostError naming
// the file as decodeStream does, and when the start lies at or behind the end of the audio or
// the stream has no frame chain to seek in; nothing has been handed to `onPiece` then. The
// result's damage lists what the chain shows in the range and where the decode's PCM differs
// from the chain's.
DecodeStats decodeAudio(const StreamPlan& plan, InputFile& file,
                        const TrimmedOutput::PieceHandler& onPiece,
                        const TrimmedOutput::LogHandler& onLog, const ProgressHandler& onProgress);
// The same with the plan of `request` made first (planStream).
DecodeStats decodeAudio(const ProbeResult& probe, InputFile& file, const AudioRequest& request,
                        const TrimmedOutput::PieceHandler& onPiece,
                        const TrimmedOutput::LogHandler& onLog, const ProgressHandler& onProgress);

// Decodes the whole stream of `file` (the plan's byte range) with the decoder of the probe's
// row, the chunks stamped as the plan says, then pushes kTrailingZeroBytes. Throws HostError
// as decodeRange does.
DecodeStats decodeStream(const StreamPlan& plan, InputFile& file, const OutputHandler& onOutput,
                         const ProgressHandler& onProgress, const StopCheck& stop = nullptr);

}  // namespace host

#endif  // MPADEC_HOST_PIPELINE_H
