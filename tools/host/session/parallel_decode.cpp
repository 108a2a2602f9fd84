// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/parallel_decode.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include "session/damage.h"

namespace host {
namespace {

// One output sample of a segment, kept until the segments before it are handed on; its PCM
// lies in the segment's buffer from `at` on.
struct Record {
  OutputSample sample{};
  std::size_t at = 0;
};

struct SegmentResult {
  bool done = false;
  std::vector<Record> records;
  std::vector<std::uint8_t> pcm;  // the PCM of all its records, one after the other
  std::int64_t prerollBytes = 0;  // PCM bytes its preroll handed out
  std::int64_t keptBytes = 0;     // PCM bytes handed out after the preroll
  DecodeStats stats;
};

void addStats(DecodeStats& total, const DecodeStats& part) {
  total.inputBytes += part.inputBytes;
  total.outputs += part.outputs;
  total.pcmBytes += part.pcmBytes;
  total.damage.insert(total.damage.end(), part.damage.begin(), part.damage.end());
}

// How often the thread that hands the output on wakes while it waits for a segment: to draw
// the progress, and to take the workers that the pool has come to hold.
constexpr std::chrono::milliseconds kProgressWake{100};
constexpr std::chrono::milliseconds kHelperWake{5};

class ParallelDecode {
 public:
  ParallelDecode(const ParallelJob& job, const OutputHandler& onOutput,
                 const ProgressHandler& onProgress, const StopCheck& stop)
      : job_(job),
        onOutput_(onOutput),
        onProgress_(onProgress),
        stop_(stop),
        frames_(job.chain.frames.size()),
        results_(job.segments.size()),
        window_(2 * job.jobs) {}
  ~ParallelDecode() { stopWorkers(); }
  ParallelDecode(const ParallelDecode&) = delete;
  ParallelDecode& operator=(const ParallelDecode&) = delete;

  DecodeStats run() {
    const std::size_t first = job_.helpers != nullptr ? 1 : job_.jobs;
    for (std::size_t t = 0; t < first; ++t) startWorker(false);
    DecodeStats total;
    std::int64_t handedOn = 0;  // PCM bytes of the segments handed on
    bool fallBack = false;
    for (std::size_t i = 0; i < job_.segments.size() && !stopped(); ++i) {
      SegmentResult result;
      if (!waitFor(i, result)) break;
      if (!isWholeDecodes(job_.segments[i], result)) {
        fallBack = true;
        break;
      }
      for (Record& r : result.records) {
        r.sample.data = result.pcm.data() + r.at;
        onOutput_(r.sample);
      }
      recycle(std::move(result.pcm));
      handedOn += result.keptBytes;
      addStats(total, result.stats);
      {
        const std::lock_guard<std::mutex> hold(lock_);
        written_ = i + 1;
      }
      changed_.notify_all();
      if (onProgress_) onProgress_(pushed_.load(), totalBytes());
    }
    rethrowError();
    if (fallBack) {
      stopWorkers();
      rethrowError();
      decodeFromStart(handedOn, total);
    }
    return total;
  }

 private:
  std::int64_t totalBytes() const { return job_.end - job_.begin; }
  bool stopped() const { return stop_ && stop_(); }

  void read(std::int64_t offset, std::size_t size, std::uint8_t* out) {
    const std::lock_guard<std::mutex> hold(fileLock_);
    job_.file.readExactlyAt(offset, out, size);
  }
  ByteReader reader() {
    return [this](std::int64_t offset, std::size_t size, std::uint8_t* out) {
      read(offset, size, out);
    };
  }
  std::int64_t pushEnd(const Segment& s) const {
    return s.last >= frames_ ? job_.end : job_.chain.endOf(s.last);
  }

  // A worker thread; a helper goes back to the pool when it finds no segment left.
  void startWorker(bool helper) {
    threads_.emplace_back([this, helper] {
      work();
      if (helper) job_.helpers->give();
    });
  }

  // Takes the pool's idle workers while segments wait for one.
  void takeHelpers() {
    if (job_.helpers == nullptr) return;
    for (;;) {
      {
        const std::lock_guard<std::mutex> hold(lock_);
        if (abort_ || threads_.size() >= job_.jobs || next_ >= job_.segments.size()) return;
      }
      if (!job_.helpers->take()) return;
      startWorker(true);
    }
  }

  // The next segment to decode, once it is within the window; false when there is none.
  bool claim(std::size_t& i) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] {
      return abort_ || next_ >= job_.segments.size() || next_ < written_ + window_;
    });
    if (abort_ || next_ >= job_.segments.size()) return false;
    i = next_++;
    return true;
  }

  void work() {
    for (std::size_t i = 0; claim(i);) {
      try {
        SegmentResult result = decodeSegment(job_.segments[i]);
        const std::lock_guard<std::mutex> hold(lock_);
        results_[i] = std::move(result);
        results_[i].done = true;
        changed_.notify_all();
      } catch (...) {
        const std::lock_guard<std::mutex> hold(lock_);
        if (!error_) error_ = std::current_exception();
        abort_ = true;
        changed_.notify_all();
        return;
      }
    }
  }

  // A buffer for a segment's PCM: one handed on before, with the room it had, so that the
  // segments' PCM does not land in fresh memory each time.
  std::vector<std::uint8_t> buffer() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (spare_.empty()) return {};
    std::vector<std::uint8_t> pcm = std::move(spare_.back());
    spare_.pop_back();
    return pcm;
  }
  void recycle(std::vector<std::uint8_t> pcm) {
    pcm.clear();
    const std::lock_guard<std::mutex> hold(lock_);
    spare_.push_back(std::move(pcm));
  }

  SegmentResult decodeSegment(const Segment& s) {
    SegmentResult result;
    result.pcm = buffer();
    if (s.keptBytes > 0) result.pcm.reserve(static_cast<std::size_t>(s.keptBytes));
    const ByteReader read = reader();
    RangeDecoder decoder(job_.probe, job_.file.path(), job_.options, job_.timeOf);
    std::int64_t at = s.preroll == 0 ? job_.begin : job_.chain.frames[s.preroll].offset;
    if (!s.fromStart) {
      const std::int64_t prerollEnd = job_.chain.endOf(s.first);
      result.prerollBytes = decoder.preroll(read, at, prerollEnd);
      pushed_ += prerollEnd - at;
      at = prerollEnd;
    }
    // Each segment's instance is watched against the chain on its own, push by push.
    DecodeWatch watch(job_.chain, s.fromStart ? 0 : s.first, s.last);
    std::int64_t through = at;
    const auto pushedHere = [&](std::int64_t n) {
      pushed_ += n;
      through += n;
      watch.pushed(through);
    };
    const OutputHandler keep = [&](const OutputSample& out) {
      watch.output(out.dataSize);
      result.records.push_back({out, result.pcm.size()});
      result.pcm.insert(result.pcm.end(), out.data, out.data + out.dataSize);
      result.keptBytes += out.dataSize;
    };
    const StopCheck aborted = [&] {
      const std::lock_guard<std::mutex> hold(lock_);
      return abort_;
    };
    decoder.push(read, at, pushEnd(s), keep, pushedHere, aborted);
    if (s.last >= frames_) {
      decoder.finish(keep);
      watch.finish();
    }
    result.stats = decoder.stats();
    result.stats.damage = watch.findings();
    return result;
  }

  // Waits until segment `i` is decoded and moves its result to `out`; false when the decode
  // was aborted first.
  bool waitFor(std::size_t i, SegmentResult& out) {
    const auto wake = job_.helpers != nullptr ? kHelperWake : kProgressWake;
    std::unique_lock<std::mutex> hold(lock_);
    while (!results_[i].done && !abort_) {
      changed_.wait_for(hold, wake);
      hold.unlock();
      takeHelpers();
      if (onProgress_) onProgress_(pushed_.load(), totalBytes());
      hold.lock();
    }
    if (!results_[i].done) return false;
    out = std::move(results_[i]);
    return true;
  }

  // The first segment is the whole decode's start. A later one starts in the whole decode's
  // state when the one before it was handed on and its own preroll decoded every frame; with
  // every frame of its own decoded, it ends just before the next one's first.
  static bool isWholeDecodes(const Segment& s, const SegmentResult& result) {
    const bool starts =
        s.fromStart || (s.prerollCheckable && result.prerollBytes == s.prerollBytes);
    return starts && s.keptCheckable && result.keptBytes == s.keptBytes;
  }

  void rethrowError() {
    const std::lock_guard<std::mutex> hold(lock_);
    if (error_) std::rethrow_exception(error_);
  }

  void stopWorkers() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      abort_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_) {
      if (t.joinable()) t.join();
    }
  }

  // The whole decode itself, on one instance from the stream's first byte, its PCM handed on
  // from where the segments' ended (`handedOn` bytes). An instance that started later is not
  // the whole decode once a frame's data runs beyond its main data: libmad then reads what its
  // buffer held. It is watched whole, and its findings replace those of the segments handed on.
  void decodeFromStart(std::int64_t handedOn, DecodeStats& total) {
    RangeDecoder decoder(job_.probe, job_.file.path(), job_.options, job_.timeOf);
    DecodeWatch watch(job_.chain, 0, frames_);
    std::int64_t through = job_.begin;
    const auto pushedHere = [&](std::int64_t n) {
      pushed_ += n;
      through += n;
      watch.pushed(through);
    };
    std::int64_t skip = handedOn;
    const OutputHandler rest = [&](const OutputSample& out) {
      watch.output(out.dataSize);
      if (skip >= out.dataSize) {
        skip -= out.dataSize;
        return;
      }
      OutputSample part = out;
      part.data += skip;
      part.dataSize -= static_cast<std::uint32_t>(skip);
      if (skip != 0 && out.dataSize != 0) {
        part.duration = static_cast<std::int32_t>(static_cast<std::int64_t>(out.duration) *
                                                  part.dataSize / out.dataSize);
      }
      skip = 0;
      onOutput_(part);
    };
    decoder.push(reader(), job_.begin, job_.end, rest, pushedHere, stop_);
    if (!stopped()) {
      decoder.finish(rest);
      watch.finish();
    }
    addStats(total, decoder.stats());
    total.damage = watch.findings();
  }

  const ParallelJob& job_;
  const OutputHandler& onOutput_;
  const ProgressHandler& onProgress_;
  const StopCheck& stop_;
  const std::size_t frames_;

  std::mutex fileLock_;
  std::atomic<std::int64_t> pushed_{0};  // stream bytes pushed by all instances

  std::mutex lock_;  // guards what follows, up to the threads
  std::condition_variable changed_;
  std::vector<SegmentResult> results_;
  std::size_t next_ = 0;     // the next segment to claim
  std::size_t written_ = 0;  // segments handed on
  const std::size_t window_;
  bool abort_ = false;
  std::exception_ptr error_;
  std::vector<std::vector<std::uint8_t>> spare_;  // buffers of segments handed on

  std::vector<std::thread> threads_;  // started and joined by the thread that runs the decode
};

}  // namespace

DecodeStats decodeInParallel(const ParallelJob& job, const OutputHandler& onOutput,
                             const ProgressHandler& onProgress, const StopCheck& stop) {
  ParallelDecode decode(job, onOutput, onProgress, stop);
  return decode.run();
}

}  // namespace host
