// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec._mpadec: the host's decoding for Python. It is a host of the plug-in like
// mpadec-host and runs the same code: it loads the plug-in through the public header
// (PluginLibrary), finds and probes the stream (probeStream), decodes the requested range
// (decodeFormatRuns, converting PCM of another format as the command line does) and, for files
// written to disk, runs the command line's own decode of one file (decodeOne). Every decode runs
// without the GIL. The Python side (mpadec/__init__.py) turns the caller's sources and times into
// the plain arguments taken here.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "buffer_pool.h"
#include "commands.h"
#include "files/frame_header.h"
#include "files/input_file.h"
#include "files/pcm_units.h"
#include "files/system_file.h"
#include "host_error.h"
#include "options.h"
#include "output/pcm_convert.h"
#include "output/report.h"
#include "session/chain_summary.h"
#include "session/format_runs.h"
#include "session/pipeline.h"
#include "session/plugin_library.h"
#include "session/probe.h"

namespace py = pybind11;

using host::kBytesPerSample;
using host::kNoTime;
using pymodule::bufferPool;

namespace {

static_assert(kBytesPerSample == sizeof(std::int16_t), "the arrays hold 16-bit samples");

// A file that cannot be opened or read: raised as OSError (errno, message, file name).
struct FileFailure {
  int error;
  std::string message;
  std::string filename;
};

// The plug-in, loaded on first use from the paths the package names and kept for the process.
class Plugin {
 public:
  void setPaths(std::vector<std::string> paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    paths_ = std::move(paths);
  }
  const host::PluginLibrary& get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!library_) library_ = std::make_unique<host::PluginLibrary>(paths_);
    return *library_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
  std::unique_ptr<host::PluginLibrary> library_;
};

Plugin& plugin() {
  // Never destroyed: decodes on other threads may still use it while the interpreter exits.
  static Plugin* const instance = new Plugin;
  return *instance;
}

// What the caller asks of a decode, times in 100-ns units (kNoTime: none).
struct Request {
  std::int64_t start = kNoTime;
  std::int64_t end = kNoTime;
  bool gapless = true;
  bool strict = false;
};

host::AudioRequest audioRequestOf(const Request& r) {
  host::AudioRequest request;
  request.gapless = r.gapless;
  request.start = r.start;
  request.end = r.end;
  request.strict = r.strict;
  return request;
}

// The source as the Python side hands it over: a file name (bytes, as the system spells it) or
// the stream's bytes in a buffer, and its name for messages.
struct Source {
  py::object path;  // bytes, or None
  py::object data;  // a buffer, or None
  std::string name;
};

// Opens the source. Bytes are copied with the GIL held (the caller's buffer may change once it
// is released); a file is opened without it.
std::unique_ptr<host::InputFile> openSource(const Source& source) {
  if (!source.data.is_none()) {
    const py::buffer buffer = source.data;
    const py::buffer_info view = buffer.request();
    if (view.ndim > 1 && view.strides.back() != view.itemsize) {
      throw py::value_error("the buffer is not contiguous");
    }
    const auto size = static_cast<std::size_t>(view.size * view.itemsize);
    return std::make_unique<host::InputFile>(source.name,
                                             static_cast<const std::uint8_t*>(view.ptr), size);
  }
  const std::string path = source.path.cast<std::string>();
  py::gil_scoped_release release;
  errno = 0;
  try {
    return std::make_unique<host::InputFile>(path);
  } catch (const host::HostError& e) {
    int error = errno;
    if (error == 0) error = host::kindOf(path) == host::PathKind::kDirectory ? EISDIR : EIO;
    // OSError's own form: the reason, and the file apart ("PATH: " dropped).
    std::string reason = e.what();
    if (reason.rfind(path + ": ", 0) == 0) reason.erase(0, path.size() + 2);
    throw FileFailure{error, reason, source.name};
  }
}

// "PATH: reason".
[[noreturn]] void fail(const std::string& name, const std::string& reason) {
  throw host::fileError(name, reason);
}

// A decode's PCM, checked and converted as the command line does it: one format throughout (an
// array holds one: the stream's first; PCM of another format, from a later run or a change of
// channels inside one, is converted to it, and fails a strict decode), damage failing a strict
// decode, and some audio.
class PcmCheck {
 public:
  using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
  PcmCheck(std::string name, const host::ProbeResult& probe, const Request& request)
      : name_(std::move(name)),
        first_{probe.format.sampleRate, probe.format.channels, host::kBitsPerSample},
        strict_(request.strict) {}

  // Hands the piece, in the first format, to `sink` (a piece in two parts as one, when its
  // second part comes).
  void add(const host::PcmPiece& piece, const Sink& sink) {
    if (piece.continues) {
      head_ = piece;
      return;
    }
    const host::PcmPiece head = std::exchange(head_, host::PcmPiece{});
    const host::PcmFormat format{piece.sampleRate, piece.channels, piece.bitsPerSample};
    if (format != first_ && !converter_) {
      const std::string change = "the PCM format changes near " + host::secondsText(seconds_) +
                                 " from " + host::describeFormat(first_) + " to " +
                                 host::describeFormat(format);
      if (strict_) fail(name_, change + " (strict)");
      // Once made, the converter takes every piece, as the command line's output does.
      converter_.emplace(first_, sink);
    }
    if (converter_) {
      converter_->add(format, head.data, head.size, piece.data, piece.size);
    } else {
      if (head.size != 0) sink(head.data, head.size);
      sink(piece.data, piece.size);
    }
    const auto bytesPerSecond =
        static_cast<double>(host::pcmBytesPerSecond(format.sampleRate, format.channels));
    if (bytesPerSecond > 0) {
      seconds_ += static_cast<double>(head.size + piece.size) / bytesPerSecond;
    }
  }
  // A run of another format follows: a strict decode fails there.
  void change(const host::FormatChange& change) const {
    if (!strict_) return;
    fail(name_, "at byte " + std::to_string(change.offset) + " the stream changes from " +
                    host::describeRun(*change.before) + " to " + host::describeRun(*change.after) +
                    " (strict)");
  }
  // The stream has ended: a converted run's last PCM goes out (to the sink add() was given).
  void flush() {
    if (converter_) converter_->endRun();
  }
  void finish(const host::DecodeStats& stats) const {
    if (strict_ && !stats.damage.empty()) {
      std::string reason = "the stream is damaged (strict)";
      const char* separator = ": ";
      for (const std::string& line : host::damageLines(stats.damage)) {
        reason += separator + line;
        separator = "; ";
      }
      fail(name_, reason);
    }
    if (stats.pcmBytes == 0) fail(name_, "no audio: the decoder handed out no PCM for this stream");
  }
  std::uint32_t sampleRate() const { return first_.sampleRate; }
  std::uint32_t channels() const { return first_.channels; }

 private:
  std::string name_;
  host::PcmFormat first_;
  bool strict_;
  std::optional<host::PcmConverter> converter_;
  host::PcmPiece head_;  // the first part of a piece, until the rest comes
  double seconds_ = 0;
};

// The format runs of `plan`'s stream (see format_runs.h), their PCM through `check` to `sink`.
host::DecodeStats decodeRuns(const host::StreamPlan& plan, host::InputFile& file, PcmCheck& check,
                             const PcmCheck::Sink& sink) {
  host::RunHandlers handlers;
  handlers.onPiece = [&](const host::PcmPiece& piece) { check.add(piece, sink); };
  handlers.onChange = [&](const host::FormatChange& change) { check.change(change); };
  host::DecodeStats stats = host::decodeFormatRuns(plugin().get(), plan, file, handlers);
  check.flush();
  return stats;
}

// `pcm` as a (frames, channels) int16 array that owns the bytes; they go back to the pool when
// the array goes.
py::array_t<std::int16_t> arrayOf(std::vector<std::uint8_t>&& pcm, std::uint32_t channels) {
  auto* owned = new std::vector<std::uint8_t>(std::move(pcm));
  const py::capsule owner(owned, [](void* p) {
    auto* buffer = static_cast<std::vector<std::uint8_t>*>(p);
    bufferPool().give(std::move(*buffer));
    delete buffer;
  });
  const auto width = static_cast<py::ssize_t>(channels == 0 ? 1 : channels);
  const auto frames = static_cast<py::ssize_t>(owned->size() / sizeof(std::int16_t)) / width;
  return py::array_t<std::int16_t>({frames, width},
                                   {static_cast<py::ssize_t>(sizeof(std::int16_t)) * width,
                                    static_cast<py::ssize_t>(sizeof(std::int16_t))},
                                   reinterpret_cast<const std::int16_t*>(owned->data()), owner);
}

std::vector<std::string> damageTexts(const std::vector<host::DamageEvent>& events) {
  return host::damageLines(events);
}

// read(): the whole requested range in one array.
py::tuple readAudio(const Source& source, const Request& request) {
  std::unique_ptr<host::InputFile> file = openSource(source);
  std::vector<std::uint8_t> pcm;
  std::optional<PcmCheck> check;
  host::DecodeStats stats;
  {
    py::gil_scoped_release release;
    const host::ProbeResult probe = host::probeStream(plugin().get(), *file);
    // Room for what the frame chain says the decode gives, so that the PCM is not moved as it
    // grows (a damaged stream's decode may still give more or less).
    const host::StreamPlan plan = host::planStream(probe, *file, audioRequestOf(request));
    const host::ChainSummary chain = host::summarizeChain(plan);
    if (chain.walked && chain.samples > 0) {
      pcm = bufferPool().take(
          static_cast<std::size_t>(chain.samples * host::pcmFrameBytes(probe.format.channels)));
    }
    check.emplace(file->path(), probe, request);
    stats = decodeRuns(plan, *file, *check, [&](const std::uint8_t* data, std::size_t size) {
      pcm.insert(pcm.end(), data, data + size);
    });
    check->finish(stats);
  }
  return py::make_tuple(arrayOf(std::move(pcm), check->channels()), check->sampleRate(),
                        damageTexts(stats.damage));
}

// The channel mode that the first frame header at `offset` names.
std::string channelModeAt(host::InputFile& file, std::int64_t offset) {
  std::uint8_t header[4];
  if (!file.readAt(offset, header, sizeof(header))) return "";
  static const char* const kModes[4] = {"stereo", "joint stereo", "dual channel", "mono"};
  return kModes[header[3] >> 6];
}

// The tag texts, the first tag that has a field giving it: ID3v2, then APE, then ID3v1.
py::dict tagsOf(const host::StreamLayout& layout) {
  py::dict tags;
  const auto take = [&](const host::TagText& text) {
    for (const auto& [name, value] : host::tagFields(text)) {
      if (!tags.contains(name)) tags[name] = py::str(value);
    }
  };
  for (const host::Tag& tag : layout.tags) take(tag.text);
  return tags;
}

// info(): what mpadec-host probe reports, as a dictionary.
py::dict infoOf(const Source& source, bool gapless) {
  std::unique_ptr<host::InputFile> file = openSource(source);
  std::optional<host::ProbeResult> probe;
  host::ChainSummary chain;
  std::string mode;
  {
    py::gil_scoped_release release;
    probe = host::probeStream(plugin().get(), *file);
    host::AudioRequest request;
    request.gapless = gapless;
    chain = host::summarizeChain(*probe, *file, request);
    mode = channelModeAt(*file, probe->layout.begin);
  }
  py::dict info;
  info["samplerate"] = probe->format.sampleRate;
  info["channels"] = probe->format.channels;
  info["frames"] = chain.walked ? py::object(py::int_(chain.samples)) : py::none();
  info["layer"] = host::layerOfFourcc(probe->fourcc);
  const std::string version = host::mpegVersionOfRate(probe->format.sampleRate);
  info["version"] = version.empty() ? py::object(py::none()) : py::object(py::str(version));
  info["bitrate"] = probe->bitRate;
  info["average_bitrate"] = probe->averageBitRate;
  info["channel_mode"] = mode;
  info["fourcc"] = probe->fourcc;
  info["decoder"] = probe->row->name;
  info["mpeg_frames"] = chain.frames;
  const bool lame = probe->infoFrame && probe->infoFrame->lame;
  info["info_frame"] = probe->infoFrame
                           ? py::object(py::str(host::infoKindName(probe->infoFrame->kind)))
                           : py::object(py::none());
  info["encoder"] = lame ? py::object(py::str(probe->infoFrame->encoder)) : py::none();
  info["encoder_delay"] = lame ? py::object(py::int_(probe->infoFrame->encoderDelay)) : py::none();
  info["padding"] = lame ? py::object(py::int_(probe->infoFrame->padding)) : py::none();
  info["tags"] = tagsOf(probe->layout);
  info["damage"] = damageTexts(chain.damage);
  return info;
}

// blocks(): a decode on a thread of its own that hands its PCM over in blocks of `blockFrames`
// frames, holding at most two blocks beyond the one being taken.
class Blocks {
 public:
  Blocks(const Source& source, const Request& request, std::size_t blockFrames)
      : file_(openSource(source)), request_(request) {
    if (blockFrames == 0) throw py::value_error("blocksize must be at least 1");
    {
      py::gil_scoped_release release;
      probe_ = host::probeStream(plugin().get(), *file_);
    }
    check_.emplace(file_->path(), probe_, request_);
    blockBytes_ =
        blockFrames * static_cast<std::size_t>(host::pcmFrameBytes(probe_.format.channels));
    worker_ = std::thread([this] { run(); });
  }
  ~Blocks() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      cancelled_ = true;
    }
    changed_.notify_all();
    py::gil_scoped_release release;
    worker_.join();
  }
  Blocks(const Blocks&) = delete;
  Blocks& operator=(const Blocks&) = delete;

  std::uint32_t sampleRate() const { return probe_.format.sampleRate; }
  std::uint32_t channels() const { return probe_.format.channels; }

  py::array_t<std::int16_t> next() {
    std::vector<std::uint8_t> block;
    std::uint32_t channels = 0;
    {
      py::gil_scoped_release release;
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] { return done_ || pending_.size() >= blockBytes_; });
      const std::size_t take = std::min(blockBytes_, pending_.size());
      block = bufferPool().take(take);
      block.assign(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
      channels = check_->channels();
      if (block.empty() && error_) {
        std::exception_ptr error = std::exchange(error_, nullptr);
        lock.unlock();
        std::rethrow_exception(error);
      }
    }
    changed_.notify_all();
    if (block.empty()) throw py::stop_iteration();
    return arrayOf(std::move(block), channels);
  }

 private:
  struct Cancelled {};

  void run() {
    try {
      const host::StreamPlan plan = host::planStream(probe_, *file_, audioRequestOf(request_));
      const host::DecodeStats stats =
          decodeRuns(plan, *file_, *check_, [&](const std::uint8_t* data, std::size_t size) {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return cancelled_ || pending_.size() < 2 * blockBytes_; });
            if (cancelled_) throw Cancelled{};
            pending_.insert(pending_.end(), data, data + size);
            lock.unlock();
            changed_.notify_all();
          });
      check_->finish(stats);
    } catch (const Cancelled&) {
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      error_ = std::current_exception();
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }

  std::unique_ptr<host::InputFile> file_;
  Request request_;
  host::ProbeResult probe_;
  std::size_t blockBytes_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::uint8_t> pending_;
  std::optional<PcmCheck> check_;  // used by the decode's thread alone, but for channels()
  bool done_ = false;
  bool cancelled_ = false;
  std::exception_ptr error_;
  std::thread worker_;
};

// decode_file(): the command line's decode of one file to `output` (WAV or raw), replacing it.
// Returns the seconds of audio written and the damage lines the host prints.
py::tuple decodeFile(const std::string& input, const std::string& output, bool raw, bool strict,
                     std::int64_t start, std::int64_t end, bool gapless) {
  host::CommandLine line;
  line.command = host::Command::kDecode;
  line.files = {input};
  line.output = output;
  line.format = raw ? host::OutputFormat::kRaw : host::OutputFormat::kWav;
  line.strict = strict;
  line.startTime = start;
  line.endTime = end;
  line.gapless = gapless;
  line.jobs = 1;
  std::ostringstream err;
  host::Summary summary;
  {
    py::gil_scoped_release release;
    line.pluginPath = plugin().get().path();
    summary = host::decodeOne(line, err);
  }
  // The damage lines: "mpadec-host: FILE: damage: TEXT".
  std::vector<std::string> damage;
  std::istringstream lines(err.str());
  const std::string marker = ": damage: ";
  for (std::string text; std::getline(lines, text);) {
    const std::size_t at = text.rfind(marker);
    if (at != std::string::npos) damage.push_back(text.substr(at + marker.size()));
  }
  return py::make_tuple(summary.audioSeconds, damage);
}

Source sourceOf(py::object path, py::object data, std::string name) {
  return Source{std::move(path), std::move(data), std::move(name)};
}

Request requestOf(std::int64_t start, std::int64_t end, bool gapless, bool strict) {
  return Request{start, end, gapless, strict};
}

// Each decode allocates its decoder's buffers (some 400 KiB) and frees them at its end. With
// glibc's default thresholds the heap's top is then handed back to the system, and the next
// decode faults every page in again: for short clips a sixth of the time. From here on, blocks
// up to 1 MiB come from the heap and up to 4 MiB of free heap top stays in the process. Settings
// the process was started with (glibc's MALLOC_MMAP_THRESHOLD_ and MALLOC_TRIM_THRESHOLD_) are
// left as they are.
void keepDecodeBuffers() {
#if defined(__GLIBC__)
  if (std::getenv("MALLOC_MMAP_THRESHOLD_") != nullptr ||
      std::getenv("MALLOC_TRIM_THRESHOLD_") != nullptr) {
    return;
  }
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

}  // namespace

PYBIND11_MODULE(_mpadec, m) {
  m.doc() = "mpadec's decoding, as mpadec-host does it (use the package mpadec)";
  keepDecodeBuffers();
  // numpy's API, looked up now: a first lookup on a decoding thread would import numpy while
  // holding a static's guard, which another thread holding the GIL may wait for.
  (void)py::dtype::of<std::int16_t>();
  static py::exception<host::HostError> error(m, "Error", PyExc_ValueError);
  error.attr("__module__") = "mpadec";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const FileFailure& f) {
      const py::object exception =
          py::reinterpret_borrow<py::object>(PyExc_OSError)(f.error, f.message, f.filename);
      PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
    } catch (const host::HostError& e) {
      PyErr_SetString(error.ptr(), e.what());
    }
  });

  m.attr("NO_TIME") = kNoTime;
  m.def(
      "set_plugin_paths",
      [](std::vector<std::string> paths) { plugin().setPaths(std::move(paths)); },
      "Where to look for the plug-in, in order (used on first load).");
  m.def(
      "plugin_path",
      [] {
        py::gil_scoped_release release;
        return plugin().get().path();
      },
      "The plug-in's file, loading it if need be.");
  m.def(
      "read",
      [](py::object path, py::object data, std::string name, std::int64_t start, std::int64_t end,
         bool gapless, bool strict) {
        return readAudio(sourceOf(std::move(path), std::move(data), std::move(name)),
                         requestOf(start, end, gapless, strict));
      },
      py::arg("path"), py::arg("data"), py::arg("name"), py::arg("start"), py::arg("end"),
      py::arg("gapless"), py::arg("strict"));
  m.def(
      "info",
      [](py::object path, py::object data, std::string name, bool gapless) {
        return infoOf(sourceOf(std::move(path), std::move(data), std::move(name)), gapless);
      },
      py::arg("path"), py::arg("data"), py::arg("name"), py::arg("gapless"));
  m.def(
      "output_path",
      [](const std::string& directory, const std::string& input, bool raw) {
        return py::bytes(host::batchOutputPath(
            directory, input, raw ? host::OutputFormat::kRaw : host::OutputFormat::kWav));
      },
      py::arg("directory"), py::arg("input"), py::arg("raw"));
  m.def("decode_file", &decodeFile, py::arg("input"), py::arg("output"), py::arg("raw"),
        py::arg("strict"), py::arg("start"), py::arg("end"), py::arg("gapless"));
  py::class_<Blocks>(m, "Blocks")
      .def(py::init([](py::object path, py::object data, std::string name, std::size_t blocksize,
                       std::int64_t start, std::int64_t end, bool gapless, bool strict) {
             return std::make_unique<Blocks>(
                 sourceOf(std::move(path), std::move(data), std::move(name)),
                 requestOf(start, end, gapless, strict), blocksize);
           }),
           py::arg("path"), py::arg("data"), py::arg("name"), py::arg("blocksize"),
           py::arg("start"), py::arg("end"), py::arg("gapless"), py::arg("strict"))
      .def_property_readonly("samplerate", &Blocks::sampleRate)
      .def_property_readonly("channels", &Blocks::channels)
      .def("__iter__", [](py::object self) { return self; })
      .def("__next__", &Blocks::next);
}
