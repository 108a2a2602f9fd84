// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/format_runs.h"

#include <cmath>
#include <utility>

#include "files/pcm_units.h"

namespace host {

DecodeStats decodeFormatRuns(const PluginLibrary& plugin, const ProbeResult& probe,
                             InputFile& file, const AudioRequest& request,
                             const RunHandlers& handlers) {
  // The output's time at the start of the run being decoded, and the PCM it has had since.
  const bool seeking = request.start != kNoTime && request.start > 0;
  std::int64_t runStart = seeking ? request.start : 0;  // 100-ns units
  std::uint64_t runBytes = 0;
  std::int64_t shift = 0;  // added to a run's log time stamps
  const ProbeResult* current = &probe;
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
  DecodeStats total = decodeAudio(probe, file, request, onPiece, onLog, handlers.onProgress);
  ProbeResult run;
  ProbeResult next;
  while (total.formatChange >= 0) {
    // The run just decoded lasted this long on the output.
    const std::int64_t bytesPerSecond =
        pcmBytesPerSecond(current->format.sampleRate, current->format.channels);
    runStart += static_cast<std::int64_t>(
        std::llround(static_cast<double>(runBytes) * static_cast<double>(kTimeUnitsPerSecond) /
                     static_cast<double>(bytesPerSecond)));
    runBytes = 0;
    if (request.end != kNoTime && runStart >= request.end) break;
    next = probeRunAt(plugin, file, probe.layout, total.formatChange);
    handlers.onChange(FormatChange{total.formatChange, secondsOfTime(runStart), current, &next});
    run = std::move(next);
    current = &run;
    // A later run is decoded whole, up to what is left of the range.
    AudioRequest rest = request;
    rest.start = kNoTime;
    rest.end = request.end == kNoTime ? kNoTime : request.end - runStart;
    shift = runStart;
    DecodeStats stats = decodeAudio(run, file, rest, onPiece, onLog, handlers.onProgress);
    total.inputBytes += stats.inputBytes;
    total.outputs += stats.outputs;
    total.pcmBytes += stats.pcmBytes;
    total.timeStampsDropped = total.timeStampsDropped || stats.timeStampsDropped;
    total.damage.insert(total.damage.end(), stats.damage.begin(), stats.damage.end());
    total.formatChange = stats.formatChange;
  }
  total.formatChange = -1;
  return total;
}

}  // namespace host
