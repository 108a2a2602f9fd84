// SPDX-License-Identifier: GPL-2.0-or-later
#include "commands.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "files/input_file.h"
#include "host_error.h"
#include "output/pcm_writer.h"
#include "output/report.h"
#include "output/sample_log.h"
#include "session/pipeline.h"
#include "session/plugin_library.h"
#include "session/probe.h"

namespace host {
namespace {

std::string pluginPathOf(const CommandLine& line) {
  return line.pluginPath.empty() ? defaultPluginPath() : line.pluginPath;
}

std::string describeFormat(const PcmFormat& format) {
  return std::to_string(format.sampleRate) + " Hz " + channelsName(format.channels);
}

// Seconds that `bytes` of PCM in `format` last.
double secondsOf(const PcmFormat& format, std::size_t bytes) {
  const double bytesPerSecond =
      static_cast<double>(format.sampleRate) * format.channels * (format.bitsPerSample / 8);
  return bytesPerSecond > 0 ? static_cast<double>(bytes) / bytesPerSecond : 0.0;
}

std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.3f s", seconds);
  return buffer;
}

}  // namespace

int runInfo(const CommandLine& line, std::ostream& out) {
  const PluginLibrary plugin(pluginPathOf(line));
  out << infoTable(plugin);
  return kExitOk;
}

int runProbe(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const PluginLibrary plugin(pluginPathOf(line));
  int status = kExitOk;
  if (line.json) out << "[";
  bool first = true;
  for (const std::string& path : line.files) {
    std::string entry;
    try {
      InputFile file(path);
      const ProbeResult probe = probeStream(plugin, file);
      entry = line.json ? probeJson(path, probe) : probeLine(path, probe);
    } catch (const HostError& e) {
      err << "mpadec-host: " << e.what() << "\n";
      status = kExitFailure;
      if (!line.json) continue;
      entry = probeJsonError(path, e.what());
    }
    if (line.json) {
      out << (first ? "\n  " : ",\n  ") << entry;
    } else {
      out << entry << "\n";
    }
    first = false;
  }
  if (line.json) out << (first ? "]\n" : "\n]\n");
  return status;
}

int runDecode(const CommandLine& line, std::ostream& out, std::ostream& err, bool interactive) {
  const PluginLibrary plugin(pluginPathOf(line));
  const std::string& inputPath = line.files.front();
  InputFile input(inputPath);
  if (sameFile(inputPath, line.output) ||
      (!line.logPath.empty() && sameFile(inputPath, line.logPath))) {
    throw fileError(inputPath, "the input is also named as an output");
  }

  const auto start = std::chrono::steady_clock::now();
  const ProbeResult probe = probeStream(plugin, input);

  std::unique_ptr<PcmWriter> writer =
      line.raw ? makeRawWriter(line.output) : makeWavWriter(line.output);
  std::optional<SampleLog> log;
  if (!line.logPath.empty()) log.emplace(line.logPath);

  std::optional<PcmFormat> firstFormat;
  bool changeReported = false;
  double audioSeconds = 0;
  ProgressLine progress(err, interactive, "decoding " + inputPath);

  auto onPiece = [&](const PcmPiece& piece) {
    const PcmFormat format{piece.sampleRate, piece.channels, piece.bitsPerSample};
    if (!firstFormat) {
      firstFormat = format;
      writer->setFormat(format);
    } else if (format != *firstFormat && !changeReported) {
      const std::string change = "the PCM format changes near " + secondsText(audioSeconds) +
                                 " from " + describeFormat(*firstFormat) + " to " +
                                 describeFormat(format);
      if (!line.raw) {
        throw fileError(inputPath, change + "; a WAV file holds one format (use --raw)");
      }
      progress.finish();
      err << "mpadec-host: " << inputPath << ": note: " << change
          << "; the raw output holds the PCM as decoded\n";
      changeReported = true;
    }
    writer->write(piece.data, piece.size);
    audioSeconds += secondsOf(format, piece.size);
  };
  // The log lists what reaches the output (see decodeAudio).
  TrimmedOutput::LogHandler onLog;
  if (log) onLog = [&](const LogEntry& entry) { log->add(entry); };
  auto onProgress = [&](std::int64_t done, std::int64_t total) {
    progress.update(done, total, audioSeconds);
  };

  AudioRequest request;
  request.decode.chunkSize = line.chunkSize;
  request.decode.timeStamps = line.timeStamps;
  request.gapless = line.gapless;
  request.start = line.startTime;
  request.end = line.endTime;
  request.jobs = line.jobs;
  DecodeStats stats;
  try {
    stats = decodeAudio(probe, input, request, onPiece, onLog, onProgress);
  } catch (...) {
    progress.finish();
    throw;
  }
  progress.finish();

  // A stream that yields no PCM still gets a valid, empty WAV file in the detected format.
  if (!firstFormat) {
    writer->setFormat({probe.format.sampleRate, probe.format.channels, probe.format.bitsPerSample});
  }
  writer->close();
  if (log) log->close();
  writer->commit();
  if (log) log->commit();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (stats.pcmBytes == 0) {
    err << "mpadec-host: " << inputPath << ": note: the decoder handed out no audio\n";
  }
  if (stats.timeStampsDropped) {
    err << "mpadec-host: " << inputPath
        << ": note: the bit rate is unknown (free format), so the chunks carry no time\n";
  }
  Summary summary;
  summary.input = inputPath;
  summary.output = line.output;
  summary.container = line.raw ? "raw PCM" : "WAV";
  summary.stream = describeStream(probe);
  summary.audioSeconds = audioSeconds;
  if (stats.seeked && stats.startTime != kNoTime)
    summary.startSeconds = static_cast<double>(stats.startTime) / 1e7;
  summary.wallSeconds = wall;
  out << summaryLine(summary) << "\n";
  return kExitOk;
}

}  // namespace host
