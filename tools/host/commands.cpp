// SPDX-License-Identifier: GPL-2.0-or-later
#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "files/input_file.h"
#include "files/system_file.h"
#include "host_error.h"
#include "output/json_report.h"
#include "output/output_file.h"
#include "output/pcm_convert.h"
#include "output/pcm_writer.h"
#include "output/progress_line.h"
#include "output/report.h"
#include "output/sample_log.h"
#include "session/chain_summary.h"
#include "session/format_runs.h"
#include "session/pcm_trim.h"
#include "session/pipeline.h"
#include "session/plugin_library.h"
#include "session/probe.h"
#include "session/worker_pool.h"

namespace host {
namespace {

std::vector<std::string> pluginPathsOf(const CommandLine& line) {
  if (line.pluginPath.empty()) return defaultPluginPaths();
  return {line.pluginPath};
}

// Seconds that `bytes` of PCM in `format` last.
double secondsOf(const PcmFormat& format, std::size_t bytes) {
  const auto bytesPerSecond =
      static_cast<double>(pcmBytesPerSecond(format.sampleRate, format.channels));
  return bytesPerSecond > 0 ? static_cast<double>(bytes) / bytesPerSecond : 0.0;
}

}  // namespace

int runInfo(const CommandLine& line, std::ostream& out) {
  const PluginLibrary plugin(pluginPathsOf(line));
  out << infoTable(plugin);
  return kExitOk;
}

int runProbe(const CommandLine& line, std::ostream& out, std::ostream& err) {
  const PluginLibrary plugin(pluginPathsOf(line));
  int status = kExitOk;
  if (line.json) out << "[";
  bool first = true;
  for (const std::string& path : line.files) {
    std::string entry;
    try {
      InputFile file(path);
      // The duration and the tags at the end need the whole stream.
      file.readWhole();
      AudioRequest request;
      request.gapless = line.gapless;
      request.start = line.startTime;
      request.end = line.endTime;
      const StreamPlan plan = planStream(probeStream(plugin, file), file, request);
      const ChainSummary chain = summarizeChain(plan);
      entry = line.json ? probeJson(path, plan.probe, chain) : probeLine(path, plan.probe, chain);
      if (!line.json && line.verbosity == Verbosity::kVerbose) {
        for (const std::string& detail : decodeDetails(plan)) {
          if (detail.rfind("frames: ", 0) == 0) entry += "\n  " + detail;
        }
      }
    } catch (const HostError& e) {
      err << "mpadec-host: " << displayText(e.what()) << "\n";
      status = kExitFailure;
      if (!line.json) continue;
      entry = probeJsonError(path, e.what());
    }
    if (line.verbosity == Verbosity::kQuiet) continue;
    if (line.json) {
      out << (first ? "\n  " : ",\n  ") << entry;
    } else {
      out << entry << "\n";
    }
    first = false;
    if (!out) return kExitFailure;  // standard output failed: the rest cannot be shown
  }
  if (line.json && line.verbosity != Verbosity::kQuiet) out << (first ? "]\n" : "\n]\n");
  return status;
}

namespace {

// One file to decode and where its output goes.
struct DecodeJob {
  std::string input;
  std::string output;
  std::string log;  // empty: none
};

// Most PCM bytes a stream byte decodes to, with room to spare (MPEG-2 layer II at 8 kbit/s
// gives 96): a stream shorter than kMaxWavDataBytes / this cannot fill a WAV file.
constexpr std::int64_t kMostPcmBytesPerStreamByte = 256;

// Refuses, before anything is written, a WAV file that the frame chain shows would hold more
// than a WAV file can.
void checkWavLength(const CommandLine& line, const StreamPlan& plan, const InputFile& input) {
  if (plan.end - plan.begin <
      static_cast<std::int64_t>(kMaxWavDataBytes) / kMostPcmBytesPerStreamByte) {
    return;
  }
  const ProbeResult& probe = plan.probe;
  const FrameChain& chain = plan.chain;
  if (chain.frames.empty()) return;
  const TrimPlan& whole = plan.whole;
  const std::int64_t sampleBytes = pcmFrameBytes(probe.format.channels);
  std::int64_t bytes =
      chain.pcmBytes - static_cast<std::int64_t>(whole.startBytes + whole.endBytes);
  if (line.endTime != kNoTime) {
    bytes = std::min(bytes, sampleAtTime(line.endTime, probe.format.sampleRate) * sampleBytes);
  }
  if (line.startTime != kNoTime)
    bytes -= sampleAtTime(line.startTime, probe.format.sampleRate) * sampleBytes;
  if (bytes > static_cast<std::int64_t>(kMaxWavDataBytes)) {
    throw fileError(input.path(), "the audio (" + std::to_string(bytes) +
                                      " bytes of PCM) is too long for a WAV file, which holds " +
                                      std::to_string(kMaxWavDataBytes) + " (use --raw)");
  }
}

// The decoded PCM on its way to the writer: the first piece sets the writer's format; a change
// of format fails a WAV file and is noted once for raw PCM.
class PcmSink {
 public:
  PcmSink(PcmWriter& writer, const CommandLine& line, const std::string& path,
          ProgressLine& progress, std::ostream& err)
      : writer_(writer), line_(line), path_(path), progress_(progress), err_(err) {}

  // The output's format is the stream's first run's, even when a start passes over it.
  void startWith(const PcmFormat& format) {
    firstFormat_ = format;
    last_ = format;
  }

  // A piece in two parts is taken as one, when its second part comes.
  void add(const PcmPiece& piece) {
    if (piece.continues) {
      head_ = piece;
      return;
    }
    const PcmPiece head = std::exchange(head_, PcmPiece{});
    const PcmFormat format{piece.sampleRate, piece.channels, piece.bitsPerSample};
    if (firstFormat_ && format != last_) pcmFormatChanged(format);
    last_ = format;
    if (converter_) {
      converter_->add(format, head.data, head.size, piece.data, piece.size);
    } else {
      write(format, head.data, head.size, piece.data, piece.size);
    }
  }
  // A run of another format is next, on a decoder instance of its own (see format_runs.h).
  void change(const FormatChange& change) {
    const std::string what = "the stream changes from " + describeRun(*change.before) + " to " +
                             describeRun(*change.after);
    // (A strict decode writes nothing behind damage: its output's time would say nothing.)
    if (line_.strict) {
      throw fileError(path_,
                      "at byte " + std::to_string(change.offset) + " " + what + " (--strict)");
    }
    const std::string text = "at byte " + std::to_string(change.offset) + " (" +
                             secondsText(change.seconds) + ") " + what;
    if (line_.noConvert || !firstFormat_) return;
    note(text + "; converted to " + describeFormat(*firstFormat_));
    announced_ = change.after->format.sampleRate != last_.sampleRate ||
                 change.after->format.channels != last_.channels;
  }
  // The stream has ended: a converted run's last PCM goes out.
  void finish() {
    if (converter_) converter_->endRun();
  }
  double audioSeconds() const { return audioSeconds_; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  // The PCM's format differs from the last piece's: --strict fails, --no-convert keeps it
  // (a WAV file refuses it, raw PCM notes it once), else it is converted to the first
  // format, with a note (unless the run's change had one).
  void pcmFormatChanged(const PcmFormat& format) {
    const std::string text = "the PCM format changes near " + secondsText(audioSeconds_) +
                             " from " + describeFormat(last_) + " to " + describeFormat(format);
    if (line_.strict) throw fileError(path_, text + " (--strict)");
    if (line_.noConvert) {
      if (format != *firstFormat_ && !changeReported_) formatChanged(format);
      return;
    }
    if (!announced_ && format != *firstFormat_) {
      note(text + "; converted to " + describeFormat(*firstFormat_));
    }
    announced_ = false;
    if (!converter_) {
      const PcmFormat target = *firstFormat_;
      converter_.emplace(target, [this, target](const std::uint8_t* data, std::size_t size) {
        write(target, nullptr, 0, data, size);
      });
    }
  }

  void note(const std::string& text) {
    progress_.finish();
    if (line_.verbosity != Verbosity::kQuiet) {
      err_ << "mpadec-host: " << displayText(path_) << ": note: " << text << "\n";
    }
  }

  // One piece: `headSize` bytes at `head` (if any), then `size` at `data`.
  void write(const PcmFormat& format, const std::uint8_t* head, std::size_t headSize,
             const std::uint8_t* data, std::size_t size) {
    if (!formatSet_) {
      if (!firstFormat_) firstFormat_ = format;
      writer_.setFormat(*firstFormat_);
      formatSet_ = true;
    }
    writer_.write(head, headSize, data, size);
    audioSeconds_ += secondsOf(format, headSize + size);
    bytes_ += headSize + size;
  }

  void formatChanged(const PcmFormat& format) {
    const std::string change = "the PCM format changes near " + secondsText(audioSeconds_) +
                               " from " + describeFormat(*firstFormat_) + " to " +
                               describeFormat(format);
    if (line_.format == OutputFormat::kWav) {
      throw fileError(path_, change + "; a WAV file holds one format (--no-convert; use --raw)");
    }
    note(change + "; the raw output holds the PCM as decoded");
    changeReported_ = true;
  }

  PcmWriter& writer_;
  const CommandLine& line_;
  const std::string& path_;
  ProgressLine& progress_;
  std::ostream& err_;
  std::optional<PcmFormat> firstFormat_;
  PcmFormat last_{};  // of the last piece
  std::optional<PcmConverter> converter_;
  PcmPiece head_;           // the first part of a piece, until the rest comes
  bool formatSet_ = false;  // the writer has its format
  bool announced_ = false;  // the next change of the PCM format is a run's, noted
  bool changeReported_ = false;
  double audioSeconds_ = 0;
  std::uint64_t bytes_ = 0;
};

// How much the host decodes a file with: `jobs` decoder instances at the most, and the idle
// workers of a batch to take them from (none: all `jobs` at once), its segments cut for
// `plannedJobs` (0: `jobs`).
struct DecodeWorkers {
  std::size_t jobs = 1;
  WorkerPool* pool = nullptr;
  std::size_t plannedJobs = 0;
};

// What the command line asks of the decode, on `workers`.
AudioRequest requestOf(const CommandLine& line, const DecodeWorkers& workers) {
  AudioRequest request;
  request.decode.chunkSize = line.chunkSize;
  request.decode.timeStamps = line.timeStamps;
  request.gapless = line.gapless;
  request.start = line.startTime;
  request.end = line.endTime;
  request.jobs = workers.jobs;
  request.strict = line.strict;
  request.helpers = workers.pool;
  request.plannedJobs = workers.plannedJobs;
  return request;
}

// Prints the damage found (a warning, silenced by --quiet, unless --strict makes it an error)
// and fails the decode when --strict says so or when it gave no audio at all. `written` is
// the PCM bytes the output got.
void checkResult(const CommandLine& line, const DecodeJob& job, const std::string& path,
                 const DecodeStats& stats, std::uint64_t written, std::ostream& err) {
  if (line.verbosity != Verbosity::kQuiet || line.strict) err << damageReport(path, stats.damage);
  if (line.strict && !stats.damage.empty()) {
    // Standard output cannot take back what a decode already sent.
    const bool sent = namesStandardOutput(job.output) && stats.pcmBytes > 0;
    throw fileError(path, sent ? "the stream is damaged (--strict): the output is incomplete"
                               : "the stream is damaged (--strict): nothing written");
  }
  // Input that yields no audio is a failure, not an empty file: one rule for every cause, each
  // named (an empty range and a start behind the end fail earlier, in decodeAudio).
  if (stats.pcmBytes == 0) {
    throw fileError(path, "no audio: the decoder handed out no PCM for this stream");
  }
  if (written == 0) {
    throw fileError(path, "no audio: trimming leaves none of the " +
                              std::to_string(stats.pcmBytes) +
                              " PCM bytes decoded (the information frame's silence and the "
                              "LAME tag's delay and padding; --no-gapless keeps the latter)");
  }
}

#if defined(_WIN32)
constexpr const char* kNullDevice = "NUL";
#else
constexpr const char* kNullDevice = "/dev/null";
#endif

// What an output name writes to: standard output's file for "-".
FileIdentity destinationOf(const std::string& path) {
  return namesStandardOutput(path) ? identityOf(stdout) : identityOf(path);
}

// Whether two output names write to one pipe, terminal or file by another way ("-" and
// /dev/stdout, /dev/fd/1): the CSV would go into the PCM. The null device takes both.
bool sameStreamOrDevice(const std::string& output, const std::string& log) {
  const FileIdentity a = destinationOf(output);
  return a == destinationOf(log) && a != identityOf(kNullDevice);
}

// Decodes one file as the command line says; returns its summary. Throws HostError naming the
// file when it fails, and then leaves no output behind (an older file of the name as it was).
// `others` are the other files the run reads, which no output may be.
Summary decodeFile(const PluginLibrary& plugin, const CommandLine& line, const DecodeJob& job,
                   const FileIdentities& others, const DecodeWorkers& workers, std::ostream& err,
                   bool interactive) {
  if (!job.log.empty() &&
      (sameDestination(job.output, job.log) || sameStreamOrDevice(job.output, job.log))) {
    throw fileError(job.log, "the log and the output are one file");
  }
  InputFile input(job.input);
  FileIdentities inputs = others;
  inputs.add(input.identity());

  const auto start = std::chrono::steady_clock::now();
  const StreamPlan plan = planStream(probeStream(plugin, input), input, requestOf(line, workers));
  const ProbeResult& probe = plan.probe;
  // (A stream's length is not known before its end: its WAV writer refuses more as it comes.)
  if (line.format == OutputFormat::kWav && !namesStandardOutput(job.output) &&
      kindOf(job.output) != PathKind::kOther && !input.streaming()) {
    checkWavLength(line, plan, input);
  }

  const std::unique_ptr<PcmWriter> writer = makePcmWriter(line.format, job.output, inputs);
  // What a stream has given goes out before its reader waits for more.
  if (input.streaming()) input.onWait([&] { writer->flush(); });
  std::optional<SampleLog> log;
  if (!job.log.empty()) log.emplace(job.log, inputs);
  ProgressLine progress(err, interactive && line.verbosity != Verbosity::kQuiet,
                        "decoding " + displayText(input.path()));
  PcmSink sink(*writer, line, input.path(), progress, err);
  sink.startWith(PcmFormat{probe.format.sampleRate, probe.format.channels, kBitsPerSample});
  // The log lists what reaches the output (see decodeAudio).
  TrimmedOutput::LogHandler onLog;
  if (log) onLog = [&](const LogEntry& entry) { log->add(entry); };
  DecodeStats stats;
  try {
    RunHandlers handlers;
    handlers.onPiece = [&](const PcmPiece& piece) { sink.add(piece); };
    handlers.onLog = onLog;
    handlers.onProgress = [&](std::int64_t done, std::int64_t total) {
      progress.update(done, total, sink.audioSeconds());
    };
    handlers.onChange = [&](const FormatChange& change) { sink.change(change); };
    stats = decodeFormatRuns(plugin, plan, input, handlers);
    sink.finish();
  } catch (...) {
    progress.finish();
    throw;
  }
  progress.finish();
  checkResult(line, job, input.path(), stats, sink.bytes(), err);
  writer->close();
  if (log) log->close();
  writer->commit();
  if (log) log->commit();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  if (stats.timeStampsDropped && line.verbosity != Verbosity::kQuiet) {
    err << "mpadec-host: " << displayText(input.path())
        << ": note: the bit rate is unknown (free format), so the chunks carry no time\n";
  }
  Summary summary;
  summary.input = input.path();
  summary.output = namesStandardOutput(job.output) ? "standard output" : job.output;
  summary.container = containerNameOf(line.format);
  summary.stream = describeStream(probe);
  summary.audioSeconds = sink.audioSeconds();
  if (stats.seeked && stats.startTime != kNoTime)
    summary.startSeconds = secondsOfTime(stats.startTime);
  summary.wallSeconds = wall;
  // A stream's chain is walked while it is decoded, and not kept: no details for it.
  if (line.verbosity == Verbosity::kVerbose && !input.streaming()) {
    summary.details = decodeDetails(plan);
  }
  summary.damaged = !stats.damage.empty();
  summary.damagePlaces = stats.damage.size();
  return summary;
}

// The result of one file of a batch, as it is printed.
struct BatchResult {
  bool done = false;
  bool failed = false;
  bool damaged = false;
  std::string text;  // the notes, the damage and the summary, or the error
};

BatchResult decodeBatchFile(const PluginLibrary& plugin, const CommandLine& line,
                            const DecodeJob& job, const FileIdentities& inputs,
                            const DecodeWorkers& workers) {
  BatchResult result;
  std::ostringstream notes;
  try {
    const Summary summary = decodeFile(plugin, line, job, inputs, workers, notes, false);
    result.text = notes.str() + summaryText(summary, line.verbosity);
    result.damaged = summary.damaged;
  } catch (const HostError& e) {
    result.failed = true;
    result.text = notes.str() + "mpadec-host: " + displayText(e.what()) + "\n";
  } catch (const std::bad_alloc&) {
    result.failed = true;
    result.text = "mpadec-host: " + displayText(job.input) + ": out of memory\n";
  } catch (const std::exception& e) {
    result.failed = true;
    result.text = "mpadec-host: " + displayText(job.input + ": " + e.what()) + "\n";
  }
  result.done = true;
  return result;
}

// Several files into a directory on `line.jobs` workers (0: as many as the machine has cores).
// Each worker takes the next file not yet started and decodes it; a worker with no file left to
// start joins the pool, from which the files still being decoded take workers for their
// segments, so that the batch does not end on one file decoded alone. Each file's result is
// printed on its own line, in the order of the command line, as soon as it and those before it
// are done.
int decodeFiles(const PluginLibrary& plugin, const CommandLine& line, std::ostream& out,
                std::ostream& err) {
  std::vector<DecodeJob> jobs;
  // No file's output may replace another file of the batch (or the plug-in).
  std::vector<FileIdentity> read{identityOf(plugin.path())};
  for (const std::string& input : line.files) {
    jobs.push_back({input, batchOutputPath(line.outputDir, input, line.format), ""});
    read.push_back(identityOf(input));
  }
  const FileIdentities inputs(std::move(read));
  std::string reason;
  std::vector<std::string> created;
  if (!makeDirectories(line.outputDir, reason, created)) {
    throw fileError(line.outputDir, "cannot make the directory: " + reason);
  }

  std::size_t workers = line.jobs != 0 ? line.jobs : std::thread::hardware_concurrency();
  workers = std::min(std::max<std::size_t>(workers, 1), kMaxJobs);
  const std::size_t fileWorkers = std::min(workers, jobs.size());
  WorkerPool pool;
  pool.give(workers - fileWorkers);  // more workers than files: idle from the start
  // With a file for every worker, each file is mostly decoded by its own: cut for two jobs, its
  // segments are long and few; with fewer files, for the workers each can have.
  const DecodeWorkers perFile{workers, workers > 1 ? &pool : nullptr,
                              std::max<std::size_t>(2, (workers + jobs.size() - 1) / jobs.size())};

  std::vector<BatchResult> results(jobs.size());
  std::mutex mutex;
  std::size_t next = 0;
  std::size_t printed = 0;
  auto work = [&]() {
    for (;;) {
      std::size_t index;
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (next == jobs.size()) break;
        index = next++;
      }
      BatchResult result = decodeBatchFile(plugin, line, jobs[index], inputs, perFile);
      std::lock_guard<std::mutex> lock(mutex);
      results[index] = std::move(result);
      for (; printed < results.size() && results[printed].done; ++printed) {
        (results[printed].failed ? err : out) << results[printed].text << std::flush;
      }
    }
    pool.give();
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < fileWorkers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();

  std::size_t failed = 0;
  std::size_t damaged = 0;
  for (const BatchResult& result : results) {
    failed += result.failed ? 1 : 0;
    damaged += result.damaged ? 1 : 0;
  }
  if (line.verbosity != Verbosity::kQuiet)
    out << tallyLine(results.size(), failed, damaged) << "\n";
  // A batch that wrote nothing leaves no directory it made.
  if (failed == results.size()) removeEmptyDirectories(created);
  return failed != 0 ? kExitFailure : kExitOk;
}

}  // namespace

namespace {

// The file name of `path` without its directory and its last extension.
std::string baseName(const std::string& path) {
#if defined(_WIN32)
  const std::size_t slash = path.find_last_of("/\\:");
#else
  const std::size_t slash = path.find_last_of('/');
#endif
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot != 0) name.erase(dot);
  return name;
}

std::string joinPath(const std::string& directory, const std::string& name) {
  if (directory.empty()) return name;
  const char last = directory.back();
#if defined(_WIN32)
  if (last == '/' || last == '\\' || last == ':') return directory + name;
  // The separator the directory is written with, so that the path shows one kind.
  const bool forward =
      directory.find('/') != std::string::npos && directory.find('\\') == std::string::npos;
  return directory + (forward ? "/" : "\\") + name;
#else
  if (last == '/') return directory + name;
  return directory + "/" + name;
#endif
}

}  // namespace

std::string batchOutputPath(const std::string& directory, const std::string& input,
                            OutputFormat format) {
  return joinPath(directory, baseName(input) + fileExtensionOf(format));
}

namespace {

Summary decodeOneFile(const PluginLibrary& plugin, const CommandLine& line, std::ostream& err,
                      bool interactive) {
  DecodeJob job{line.files.front(), line.output, line.logPath};
  return decodeFile(plugin, line, job, FileIdentities({identityOf(plugin.path())}),
                    DecodeWorkers{line.jobs == 0 ? 1 : line.jobs}, err, interactive);
}

}  // namespace

Summary decodeOne(const CommandLine& line, std::ostream& err) {
  const PluginLibrary plugin(pluginPathsOf(line));
  return decodeOneFile(plugin, line, err, false);
}

int runDecode(const CommandLine& line, std::ostream& out, std::ostream& err, bool interactive) {
  const PluginLibrary plugin(pluginPathsOf(line));
  if (!line.outputDir.empty()) return decodeFiles(plugin, line, out, err);
  const Summary summary = decodeOneFile(plugin, line, err, interactive);
  // With the PCM or the log on standard output, the summary goes with the messages.
  const bool outputUsed = namesStandardOutput(line.output) || namesStandardOutput(line.logPath);
  (outputUsed ? err : out) << summaryText(summary, line.verbosity);
  return kExitOk;
}

}  // namespace host
