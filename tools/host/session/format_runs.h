// SPDX-License-Identifier: GPL-2.0-or-later
// A stream whose format changes inside it (its layer, sample rate or MPEG version: files joined
// end to end, a radio stream that switches): it is decoded as runs of one format, each on a
// decoder instance of its own, made for that run's format, so that no frame is dropped as not
// being the stream's. (A change of channels alone is one run: one instance decodes it.) The first
// run is decoded as decodeAudio decodes a stream of one format; the caller learns of each later run
// before its first PCM, and gets its PCM in the run's own format (converting it is the output's
// concern).
#ifndef MPADEC_HOST_FORMAT_RUNS_H
#define MPADEC_HOST_FORMAT_RUNS_H

#include <cstdint>
#include <functional>

#include "files/input_file.h"
#include "session/pcm_trim.h"
#include "session/pipeline.h"
#include "session/plugin_library.h"
#include "session/probe.h"
#include "session/stream_plan.h"

namespace host {

// Where a run of another format begins, and what it is.
struct FormatChange {
  std::int64_t offset = 0;              // file offset of the run's first frame
  double seconds = 0;                   // output time at which its audio begins
  const ProbeResult* before = nullptr;  // the run that ends there
  const ProbeResult* after = nullptr;   // the run that begins there
};

struct RunHandlers {
  TrimmedOutput::PieceHandler onPiece;  // PCM of every run, each piece in its run's format
  TrimmedOutput::LogHandler onLog;      // may be null; time stamps on the output's timeline
  ProgressHandler onProgress;           // may be null
  // Called before a later run is decoded; may throw to refuse it (nothing of it is decoded).
  std::function<void(const FormatChange&)> onChange;
};

// Decodes the requested part of `file`'s stream as decodeAudio does with `firstRun`, the plan of
// its first run, and then each run of another format that follows, until the stream ends or the
// requested end is reached. The range is counted on the output's timeline: later runs start where
// the audio before them ends, and a start must lie in the first run. The result adds up the runs'
// counts and lists the damage of every run (a later run's places counted from that run's start).
DecodeStats decodeFormatRuns(const PluginLibrary& plugin, const StreamPlan& firstRun,
                             InputFile& file, const RunHandlers& handlers);

}  // namespace host

#endif  // MPADEC_HOST_FORMAT_RUNS_H
