// SPDX-License-Identifier: GPL-2.0-or-later
#include "commands.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "files/input_file.h"
#include "host_error.h"
#include "output/pcm_trim.h"
#include "output/pcm_writer.h"
#include "output/report.h"
#include "output/sample_log.h"
#include "session/decode_session.h"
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

// Seconds that `bytes` of PCM in the format of `sample` last.
double secondsOf(const OutputSample& sample, std::size_t bytes) {
  const double bytesPerSecond =
      static_cast<double>(sample.sampleRate) * sample.channels * (sample.bitsPerSample / 8);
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
  const bool seeking = line.startTime != kNoTime && line.startTime > 0;
  PcmTrimmer trimmer(planTrim(probe, line.gapless, seeking));

  auto onOutput = [&](const OutputSample& sample) {
    const PcmFormat format{sample.sampleRate, sample.channels, sample.bitsPerSample};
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
    std::size_t written = 0;
    trimmer.add(sample.data, sample.dataSize, [&](const std::uint8_t* data, std::size_t size) {
      writer->write(data, size);
      written += size;
    });
    // The log shows the output samples as the decoder handed them out, trimmed or not.
    if (log) log->add(sample);
    audioSeconds += secondsOf(sample, written);
  };
  auto onProgress = [&](std::int64_t done, std::int64_t total) {
    progress.update(done, total, audioSeconds);
  };

  DecodeOptions options;
  options.chunkSize = line.chunkSize;
  options.timeStamps = line.timeStamps;
  options.startTime = line.startTime;
  DecodeStats stats;
  try {
    stats = decodeStream(probe, input, options, onOutput, onProgress);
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
