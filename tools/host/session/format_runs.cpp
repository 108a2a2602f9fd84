// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/format_runs.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "files/frame_chain.h"
#include "files/pcm_units.h"
#include "host_error.h"

namespace host {
namespace {

// 100-ns units that `bytes` of `probe`'s PCM last.
std::int64_t timeOfBytes(const ProbeResult& probe, std::uint64_t bytes) {
  const std::int64_t bytesPerSecond =
      pcmBytesPerSecond(probe.format.sampleRate, probe.format.channels);
  return static_cast<std::int64_t>(
      std::llround(static_cast<double>(bytes) * static_cast<double>(kTimeUnitsPerSecond) /
                   static_cast<double>(bytesPerSecond)));
}

// 100-ns units of a run's audio: its decode's `pcmBytes` less what trimming drops.
std::int64_t audioOfRun(const ProbeResult& run, std::int64_t pcmBytes, bool gapless) {
  const TrimPlan trim = planTrim(run, gapless);
  const auto trimmed = static_cast<std::int64_t>(trim.startBytes + trim.endBytes);
  return timeOfBytes(run,
                     static_cast<std::uint64_t>(std::max<std::int64_t>(pcmBytes - trimmed, 0)));
}

// The run of a file that a start lies in: the runs that end before it are passed over by
// their chains' lengths, not decoded.
struct StartRun {
  ProbeResult run;           // the run the start lies in
  ProbeResult passed;        // the last run passed over
  std::int64_t skipped = 0;  // 100-ns units of audio passed over
};

StartRun runOfStart(const PluginLibrary& plugin, const StreamPlan& firstRun, InputFile& file) {
  const AudioRequest& request = firstRun.request;
  StartRun start;
  start.run = firstRun.probe;
  for (;;) {
    // (The first run's chain is the plan's, which ends where the next run begins.)
    FrameChain walked;
    if (start.skipped != 0) {
      const std::int64_t begin = start.run.layout.begin;
      walked = walkFrameChain(file, begin, std::max(streamEnd(start.run, file), begin),
                              layerOfFourcc(start.run.fourcc), start.run.format.sampleRate);
    }
    const FrameChain& chain = start.skipped != 0 ? walked : firstRun.chain;
    const std::int64_t change = chain.formatChange;
    if (change < 0 && start.skipped == 0) break;  // one run: decodeAudio's own case
    const std::int64_t audio = audioOfRun(start.run, chain.pcmBytes, request.gapless);
    if (request.start < start.skipped + audio) break;
    if (change < 0) {
      throw fileError(file.path(), "cannot start at " + secondsText(secondsOfTime(request.start)) +
                                       ": the audio ends at " +
                                       secondsText(secondsOfTime(start.skipped + audio)));
    }
    start.skipped += audio;
    start.passed = start.run;
    start.run = probeRunAt(plugin, file, firstRun.probe.layout, change);
  }
  return start;
}

}  // namespace

DecodeStats decodeFormatRuns(const PluginLibrary& plugin, const StreamPlan& firstRun,
                             InputFile& file, const RunHandlers& handlers) {
  const ProbeResult& probe = firstRun.probe;
  const AudioRequest& request = firstRun.request;
  const bool seeking = request.start != kNoTime && request.start > 0;
  StartRun start;
  if (seeking && !file.streaming()) {
    start = runOfStart(plugin, firstRun, file);
  } else {
    start.run = probe;
  }
  ProbeResult& run = start.run;
  const ProbeResult& passed = start.passed;
  const std::int64_t skipped = start.skipped;
  // Where the next PCM lands on the output's timeline, and the start still ahead of the run
  // being decoded (counted from that run's start; 0: none).
  std::int64_t outTime = seeking ? request.start : 0;
  std::int64_t startLeft = seeking ? request.start - skipped : 0;
  std::uint64_t runBytes = 0;
  std::int64_t shift = 0;  // added to the run's log time stamps
  const auto onPiece = [&](const PcmPiece& piece) {
    runBytes += piece.size;
    handlers.onPiece(piece);
  };
  TrimmedOutput::LogHandler onLog;
  if (handlers.onLog) {
    onLog = [&](const LogEntry& entry) {
      LogEntry moved = entry;
      if (moved.timeStamp != kNoTime) moved.timeStamp += shift;
      handlers.onLog(moved);
    };
  }
  if (skipped != 0) {
    handlers.onChange(FormatChange{run.layout.begin, secondsOfTime(skipped), &passed, &run});
  }
  DecodeStats total;
  for (bool first = true;; first = false) {
    // The run from what is left of the start, up to what is left of the range; its log's
    // times start at its own start.
    AudioRequest part = request;
    part.start = startLeft > 0 ? startLeft : kNoTime;
    if (request.end != kNoTime)
      part.end = std::max<std::int64_t>(startLeft, 0) + request.end - outTime;
    shift = outTime - std::max<std::int64_t>(startLeft, 0);
    runBytes = 0;
    DecodeStats stats;
    try {
      // The first run as planned; a later one (or the first after runs passed over) planned
      // here.
      stats = first && skipped == 0
                  ? decodeAudio(firstRun, file, onPiece, onLog, handlers.onProgress)
                  : decodeAudio(run, file, part, onPiece, onLog, handlers.onProgress);
    } catch (const HostError&) {
      // A start behind the last run of a stream: its own times would say the wrong place.
      if (!(startLeft > 0 && startLeft != request.start)) throw;
      throw fileError(file.path(), "cannot start at " + secondsText(secondsOfTime(request.start)) +
                                       ": the audio ends before it");
    }
    if (first) {
      total = stats;
    } else {
      total.inputBytes += stats.inputBytes;
      total.outputs += stats.outputs;
      total.pcmBytes += stats.pcmBytes;
      total.timeStampsDropped = total.timeStampsDropped || stats.timeStampsDropped;
      total.damage.insert(total.damage.end(), stats.damage.begin(), stats.damage.end());
      total.formatChange = stats.formatChange;
    }
    if (stats.formatChange < 0) break;
    if (runBytes == 0 && startLeft > 0) {
      // The whole run lay before the start (a stream's, which could not be passed over).
      startLeft -= audioOfRun(run, stats.pcmBytes, request.gapless);
    } else {
      outTime += timeOfBytes(run, runBytes);
      startLeft = 0;
    }
    if (request.end != kNoTime && outTime >= request.end) break;
    ProbeResult next = probeRunAt(plugin, file, probe.layout, stats.formatChange);
    // (Before the start, the change lies where the whole decode would have it.)
    const std::int64_t at = startLeft > 0 ? request.start - startLeft : outTime;
    handlers.onChange(FormatChange{stats.formatChange, secondsOfTime(at), &run, &next});
    run = std::move(next);
  }
  if (seeking) {
    total.seeked = true;
    total.startTime = request.start;
  }
  total.formatChange = -1;
  return total;
}

}  // namespace host
