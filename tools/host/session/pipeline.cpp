// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "files/frame_chain.h"
#include "host_error.h"
#include "session/seek.h"
#include "session/timeline.h"

namespace host {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;

std::string secondsText(double seconds) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%.3f s", seconds);
  return buffer;
}

// One output sample of a segment, kept until the segments before it are written.
struct Record {
  OutputSample sample{};
  std::vector<std::uint8_t> pcm;
};

struct SegmentResult {
  bool done = false;
  std::vector<Record> records;
  DecodeStats stats;
};

void addStats(DecodeStats& total, const DecodeStats& part) {
  total.inputBytes += part.inputBytes;
  total.outputs += part.outputs;
  total.pcmBytes += part.pcmBytes;
  total.damage.insert(total.damage.end(), part.damage.begin(), part.damage.end());
}

// Runs the segments on `jobs` threads, each segment on its own decoder instance, and hands
// their outputs to `onOutput` in segment order on the calling thread. At most 2 x jobs
// segments are decoded ahead of the one being handed on, which bounds the memory.
DecodeStats runParallel(const ProbeResult& probe, InputFile& file,
                        const std::vector<PushRange>& ranges, const DecodeOptions& options,
                        const std::function<std::int64_t(std::int64_t)>& timeOf, std::size_t jobs,
                        const OutputHandler& onOutput, const ProgressHandler& onProgress,
                        std::int64_t totalBytes, const FrameChain& chain,
                        const std::vector<Segment>& segments) {
  std::mutex fileLock;
  const ByteReader read = [&](std::int64_t offset, std::size_t size, std::uint8_t* out) {
    const std::lock_guard<std::mutex> hold(fileLock);
    if (file.position() != offset) file.seek(offset);
    if (file.read(out, size) != size) {
      throw fileError(file.path(), "the file ended early (it shrank?)");
    }
  };
  std::atomic<std::int64_t> pushed{0};

  std::mutex lock;
  std::condition_variable changed;
  std::vector<SegmentResult> results(ranges.size());
  std::size_t next = 0;
  std::size_t written = 0;
  bool abort = false;
  std::exception_ptr error;
  const std::size_t window = 2 * jobs;

  auto work = [&]() {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold,
                     [&] { return abort || next >= ranges.size() || next < written + window; });
        if (abort || next >= ranges.size()) return;
        i = next++;
      }
      try {
        std::vector<Record> records;
        // Each segment is watched against the chain on its own instance, push by push.
        const Segment& segment = segments[i];
        DecodeWatch watch(chain, segment.fromStart ? 0 : segment.first, segment.last);
        std::int64_t done = 0;
        DecodeStats stats = decodeRange(
            probe, file.path(), ranges[i], options, timeOf, read,
            [&](const OutputSample& s) {
              watch.output(s.dataSize);
              Record r;
              r.sample = s;
              r.pcm.assign(s.data, s.data + s.dataSize);
              records.push_back(std::move(r));
            },
            [&](std::int64_t n) {
              pushed += n;
              done += n;
              watch.pushed(ranges[i].begin + done);
            });
        watch.finish();
        stats.damage = watch.findings();
        const std::lock_guard<std::mutex> hold(lock);
        results[i].records = std::move(records);
        results[i].stats = stats;
        results[i].done = true;
        changed.notify_all();
      } catch (...) {
        const std::lock_guard<std::mutex> hold(lock);
        if (!error) error = std::current_exception();
        abort = true;
        changed.notify_all();
        return;
      }
    }
  };

  std::vector<std::thread> threads;
  // Stops and joins the workers however the hand-over ends.
  struct Joiner {
    std::vector<std::thread>& threads;
    std::mutex& lock;
    std::condition_variable& changed;
    bool& abort;
    ~Joiner() {
      {
        const std::lock_guard<std::mutex> hold(lock);
        abort = true;
      }
      changed.notify_all();
      for (std::thread& t : threads) t.join();
    }
  } joiner{threads, lock, changed, abort};
  for (std::size_t t = 0; t < jobs; ++t) threads.emplace_back(work);

  DecodeStats total;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    std::vector<Record> records;
    {
      std::unique_lock<std::mutex> hold(lock);
      while (!results[i].done && !abort) {
        changed.wait_for(hold, std::chrono::milliseconds(100));
        if (onProgress) {
          hold.unlock();
          onProgress(pushed.load(), totalBytes);
          hold.lock();
        }
      }
      if (!results[i].done) break;
      records = std::move(results[i].records);
      addStats(total, results[i].stats);
    }
    for (Record& r : records) {
      r.sample.data = r.pcm.data();
      onOutput(r.sample);
    }
    {
      const std::lock_guard<std::mutex> hold(lock);
      written = i + 1;
    }
    changed.notify_all();
    if (onProgress) onProgress(pushed.load(), totalBytes);
  }
  {
    const std::lock_guard<std::mutex> hold(lock);
    if (error) std::rethrow_exception(error);
  }
  return total;
}

}  // namespace

std::int64_t sampleAtTime(std::int64_t time, std::uint32_t rate) {
  const std::int64_t whole = time / kUnitsPerSecond;
  const std::int64_t part = time % kUnitsPerSecond;
  return whole * rate + (part * rate + kUnitsPerSecond / 2) / kUnitsPerSecond;
}

DecodeStats decodeAudio(const ProbeResult& probe, InputFile& file, const AudioRequest& request,
                        const TrimmedOutput::PieceHandler& onPiece,
                        const TrimmedOutput::LogHandler& onLog, const ProgressHandler& onProgress) {
  const TrimPlan whole = planTrim(probe, request.gapless);
  const std::uint32_t bytesPerSecond =
      probe.format.sampleRate * probe.format.channels * (probe.format.bitsPerSample / 8);
  const bool seeking = request.start != kNoTime && request.start > 0;
  const bool ending = request.end != kNoTime;
  const std::size_t jobs = std::min(std::max<std::size_t>(request.jobs, 1), kMaxJobs);

  const std::int64_t sampleBytes = static_cast<std::int64_t>(probe.format.channels) * 2;
  const std::int64_t startByte =
      seeking ? sampleAtTime(request.start, probe.format.sampleRate) * sampleBytes : 0;
  const std::int64_t endByte =
      ending ? sampleAtTime(request.end, probe.format.sampleRate) * sampleBytes : -1;
  auto pastEndError = [&](std::int64_t audioBytes) {
    const double audioSeconds = static_cast<double>(audioBytes) / static_cast<double>(sampleBytes) /
                                probe.format.sampleRate;
    return fileError(file.path(),
                     "cannot start at " +
                         secondsText(static_cast<double>(request.start) / kUnitsPerSecond) +
                         ": the audio ends at " + secondsText(audioSeconds));
  };
  const std::int64_t begin = probe.layout.begin;
  const std::int64_t end = std::max(streamEnd(probe, file), begin);
  const FrameChain chain =
      walkFrameChain(file, begin, end, layerOfFourcc(probe.fourcc), probe.format.sampleRate);
  // The damage that the chain shows where the output lies.
  std::vector<DamageEvent> shown;
  {
    const auto head = static_cast<std::int64_t>(whole.startBytes);
    for (const DamageEvent& e : chainDamage(chain, begin, end, probe.infoFrame)) {
      if ((seeking && e.pcmTo < head + startByte) || (ending && e.pcmFrom > head + endByte)) {
        continue;
      }
      shown.push_back(e);
    }
  }
  auto noteDamage = [&](DecodeStats& stats, const std::vector<DamageEvent>& watched) {
    stats.damage = mergeDamage(shown, watched);
    placeDamage(stats.damage, chain, whole.startBytes, whole.endBytes, probe.format.channels,
                probe.format.sampleRate);
  };
  if (request.strict && !shown.empty()) {
    DecodeStats stats;
    noteDamage(stats, {});
    return stats;
  }

  // The whole stream from its first byte on one instance, cut by bytes alone: exact whatever
  // the stream holds, but without a preroll it decodes everything before the start too.
  auto decodeFromStart = [&](std::int64_t startAt, std::int64_t endAt) {
    TrimPlan trim = whole;  // the padding is still held back and dropped at the end
    trim.startBytes += static_cast<std::uint64_t>(startAt);
    if (endAt >= 0) trim.keepBytes = endAt - startAt;
    TrimmedOutput out(trim, bytesPerSecond, seeking ? request.start : 0, onPiece, onLog);
    DecodeWatch watch(chain, 0, chain.frames.size());
    DecodeStats stats = decodeStream(
        probe, file, request.decode,
        [&](const OutputSample& s) {
          watch.output(s.dataSize);
          out.add(s);
        },
        [&](std::int64_t done, std::int64_t total) {
          watch.pushed(begin + done);
          if (onProgress) onProgress(done, total);
        });
    out.finish();
    watch.finish();
    noteDamage(stats, watch.findings());
    // Only known at the end: everything decoded lay before the start.
    if (seeking && out.passed() == 0) {
      const auto trimmed = static_cast<std::int64_t>(whole.startBytes + whole.endBytes);
      throw pastEndError(
          std::max<std::int64_t>(static_cast<std::int64_t>(out.added()) - trimmed, 0));
    }
    stats.seeked = seeking;
    stats.startTime = seeking ? request.start : kNoTime;
    return stats;
  };
  if (!seeking && !ending && jobs == 1) return decodeFromStart(0, -1);

  // No frame chain to cut (no two headers in a row near the start): cut by bytes instead.
  if (chain.frames.empty()) return decodeFromStart(startByte, endByte);
  const RangePlan plan = planRange(chain, whole, startByte, endByte, jobs);
  if (plan.pastEnd) {
    if (!seeking) return decodeFromStart(0, endByte);  // no audio at all: as a whole decode
    throw pastEndError(plan.audioBytes);
  }

  const Timeline timeline(begin, end, probe.bitRate, timingFrame(probe, file));
  const bool media = request.decode.timeStamps == TimeStamps::kMedia && timeline.known();
  const std::function<std::int64_t(std::int64_t)> timeOf =
      media ? std::function<std::int64_t(std::int64_t)>(
                  [&](std::int64_t offset) { return timeline.timeOfOffset(offset); })
            : nullptr;

  std::vector<PushRange> ranges;
  std::int64_t totalBytes = 0;
  for (const Segment& s : plan.segments) {
    PushRange r;
    r.begin = s.preroll == 0 ? begin : chain.frames[s.preroll].offset;
    r.prerollEnd = s.fromStart ? -1 : chain.endOf(s.first);
    const bool toEnd = s.last >= chain.frames.size();
    r.end = toEnd ? end : chain.endOf(s.last);
    r.trailingZeros = toEnd;
    totalBytes += r.end - r.begin;
    ranges.push_back(r);
  }

  TrimmedOutput out(plan.trim, bytesPerSecond, seeking ? request.start : 0, onPiece, onLog);
  // One instance is watched here push by push; several each by runParallel.
  DecodeWatch watch(chain, plan.segments.front().fromStart ? 0 : plan.segments.front().first,
                    plan.segments.back().last);
  const OutputHandler onOutput = [&](const OutputSample& s) {
    watch.output(s.dataSize);
    out.add(s);
  };
  DecodeStats stats;
  if (ranges.size() == 1) {
    std::int64_t done = 0;
    stats = decodeRange(
        probe, file.path(), ranges.front(), request.decode, timeOf,
        [&](std::int64_t offset, std::size_t size, std::uint8_t* to) {
          if (file.position() != offset) file.seek(offset);
          if (file.read(to, size) != size) {
            throw fileError(file.path(), "the file ended early (it shrank?)");
          }
        },
        onOutput,
        [&](std::int64_t n) {
          done += n;
          watch.pushed(ranges.front().begin + done);
          if (onProgress) onProgress(done, totalBytes);
        });
  } else {
    stats = runParallel(probe, file, ranges, request.decode, timeOf, std::min(jobs, ranges.size()),
                        onOutput, onProgress, totalBytes, chain, plan.segments);
  }
  out.finish();
  if (ranges.size() == 1) {
    watch.finish();
    stats.damage = watch.findings();
  }
  noteDamage(stats, stats.damage);
  stats.startOffset = ranges.front().begin;
  stats.seeked = seeking;
  stats.startTime = seeking ? request.start : kNoTime;
  stats.timeStampsDropped = request.decode.timeStamps == TimeStamps::kMedia && !media;
  return stats;
}

}  // namespace host
