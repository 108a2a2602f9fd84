// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/pipeline.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/frame_chain.h"
#include "files/frame_header.h"
#include "host_error.h"
#include "session/damage.h"
#include "session/seek.h"
#include "session/timeline.h"

namespace host {
namespace {

// One output sample of a segment, kept until the segments before it are written.
struct Record {
  OutputSample sample{};
  std::vector<std::uint8_t> pcm;
};

struct SegmentResult {
  bool done = false;
  std::vector<Record> records;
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

// What the parallel decode works on.
struct ParallelJob {
  const ProbeResult& probe;
  InputFile& file;
  const FrameChain& chain;
  const std::vector<Segment>& segments;
  std::int64_t begin = 0;  // the stream
  std::int64_t end = 0;
  const DecodeOptions& options;
  std::function<std::int64_t(std::int64_t)> timeOf;
  std::size_t jobs = 1;
};

// Decodes the segments on `jobs` threads, each on its own decoder instance, and hands their
// outputs to `onOutput` in order on the calling thread, as long as each is known to be the
// whole decode's (see seek.h): the first segment is pushed as the whole decode is; a later one
// starts in the whole decode's state when the segment before it was handed on and its own
// preroll decoded every frame the chain says it can; each is handed on when it decoded every
// frame it keeps, so that it ends just before the next one's first. At the first segment that
// fails, the workers stop and one instance decodes the stream from its first byte, its output
// handed on from where the segments' ended. At most 2 x jobs segments are decoded ahead of the
// one being handed on, which bounds the memory. `stop` ends the decode early (the output has
// all it needs).
DecodeStats runParallel(const ParallelJob& job, const OutputHandler& onOutput,
                        const ProgressHandler& onProgress, const StopCheck& stop) {
  InputFile& file = job.file;
  const std::vector<Segment>& segments = job.segments;
  const std::size_t frames = job.chain.frames.size();
  std::mutex fileLock;
  const ByteReader read = [&](std::int64_t offset, std::size_t size, std::uint8_t* out) {
    const std::lock_guard<std::mutex> hold(fileLock);
    file.readExactlyAt(offset, out, size);
  };
  std::atomic<std::int64_t> pushed{0};
  const std::int64_t totalBytes = job.end - job.begin;
  const auto countPushed = [&](std::int64_t n) { pushed += n; };
  auto pushEnd = [&](const Segment& s) {
    return s.last >= frames ? job.end : job.chain.endOf(s.last);
  };

  std::mutex lock;
  std::condition_variable changed;
  std::vector<SegmentResult> results(segments.size());
  std::size_t next = 0;
  std::size_t written = 0;
  bool abort = false;
  std::exception_ptr error;
  const std::size_t window = 2 * job.jobs;

  auto work = [&]() {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold,
                     [&] { return abort || next >= segments.size() || next < written + window; });
        if (abort || next >= segments.size()) return;
        i = next++;
      }
      try {
        const Segment& s = segments[i];
        SegmentResult result;
        RangeDecoder decoder(job.probe, file.path(), job.options, job.timeOf);
        std::int64_t at = s.preroll == 0 ? job.begin : job.chain.frames[s.preroll].offset;
        if (!s.fromStart) {
          const std::int64_t prerollEnd = job.chain.endOf(s.first);
          result.prerollBytes = decoder.preroll(read, at, prerollEnd);
          countPushed(prerollEnd - at);
          at = prerollEnd;
        }
        // Each segment's instance is watched against the chain on its own, push by push.
        DecodeWatch watch(job.chain, s.fromStart ? 0 : s.first, s.last);
        std::int64_t through = at;
        const auto pushedHere = [&](std::int64_t n) {
          countPushed(n);
          through += n;
          watch.pushed(through);
        };
        const OutputHandler keep = [&](const OutputSample& out) {
          watch.output(out.dataSize);
          Record r;
          r.sample = out;
          r.pcm.assign(out.data, out.data + out.dataSize);
          result.keptBytes += out.dataSize;
          result.records.push_back(std::move(r));
        };
        const StopCheck aborted = [&] {
          const std::lock_guard<std::mutex> hold(lock);
          return abort;
        };
        decoder.push(read, at, pushEnd(s), keep, pushedHere, aborted);
        if (s.last >= frames) {
          decoder.finish(keep);
          watch.finish();
        }
        result.stats = decoder.stats();
        result.stats.damage = watch.findings();
        const std::lock_guard<std::mutex> hold(lock);
        results[i] = std::move(result);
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
    void stop() {
      {
        const std::lock_guard<std::mutex> hold(lock);
        abort = true;
      }
      changed.notify_all();
      for (std::thread& t : threads) {
        if (t.joinable()) t.join();
      }
    }
    ~Joiner() { stop(); }
  } joiner{threads, lock, changed, abort};
  for (std::size_t t = 0; t < job.jobs; ++t) threads.emplace_back(work);

  DecodeStats total;
  std::int64_t handedOn = 0;  // PCM bytes of the segments handed on
  bool fallBack = false;
  for (std::size_t i = 0; i < segments.size() && !(stop && stop()); ++i) {
    SegmentResult result;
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
      result = std::move(results[i]);
    }
    const Segment& s = segments[i];
    // The first segment is the whole decode's start. A later one starts in the whole
    // decode's state when the one before it was handed on and its own preroll decoded every
    // frame; with every frame of its own decoded, it ends just before the next one's first.
    const bool starts =
        s.fromStart || (s.prerollCheckable && result.prerollBytes == s.prerollBytes);
    if (!starts || !s.keptCheckable || result.keptBytes != s.keptBytes) {
      fallBack = true;
      break;
    }
    for (Record& r : result.records) {
      r.sample.data = r.pcm.data();
      onOutput(r.sample);
    }
    handedOn += result.keptBytes;
    addStats(total, result.stats);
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
  if (fallBack) {
    joiner.stop();
    {
      const std::lock_guard<std::mutex> hold(lock);
      if (error) std::rethrow_exception(error);
    }
    // The whole decode itself, on one instance from the stream's first byte, its PCM handed on
    // from where the segments' ended. An instance that started later is not the whole decode
    // once a frame's data runs beyond its main data: libmad then reads what its buffer held.
    // It is watched whole, and its findings replace those of the segments handed on.
    RangeDecoder decoder(job.probe, file.path(), job.options, job.timeOf);
    DecodeWatch watch(job.chain, 0, frames);
    std::int64_t through = job.begin;
    const auto pushedHere = [&](std::int64_t n) {
      countPushed(n);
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
      onOutput(part);
    };
    decoder.push(read, job.begin, job.end, rest, pushedHere, stop);
    if (!(stop && stop())) {
      decoder.finish(rest);
      watch.finish();
    }
    addStats(total, decoder.stats());
    total.damage = watch.findings();
  }
  return total;
}

}  // namespace

DecodeStats decodeAudio(const ProbeResult& probe, InputFile& file, const AudioRequest& request,
                        const TrimmedOutput::PieceHandler& onPiece,
                        const TrimmedOutput::LogHandler& onLog, const ProgressHandler& onProgress) {
  const TrimPlan whole = planTrim(probe, request.gapless);
  const auto bytesPerSecond =
      static_cast<std::uint32_t>(pcmBytesPerSecond(probe.format.sampleRate, probe.format.channels));
  const bool seeking = request.start != kNoTime && request.start > 0;
  const bool ending = request.end != kNoTime;
  const std::size_t jobs = std::min(std::max<std::size_t>(request.jobs, 1), kMaxJobs);

  const std::int64_t sampleBytes = pcmFrameBytes(probe.format.channels);
  const std::int64_t startByte =
      seeking ? sampleAtTime(request.start, probe.format.sampleRate) * sampleBytes : 0;
  const std::int64_t endByte =
      ending ? sampleAtTime(request.end, probe.format.sampleRate) * sampleBytes : -1;
  auto pastEndError = [&](std::int64_t audioBytes) {
    const double audioSeconds = static_cast<double>(audioBytes) / static_cast<double>(sampleBytes) /
                                probe.format.sampleRate;
    return fileError(file.path(), "cannot start at " + secondsText(secondsOfTime(request.start)) +
                                      ": the audio ends at " + secondsText(audioSeconds));
  };
  // Everything is cut from the whole decode's PCM by bytes: the start and the end padding it
  // drops, the start and the end asked for. Parallel segments give those bytes in order.
  TrimPlan trim = whole;  // the padding is still held back and dropped at the end
  trim.startBytes += static_cast<std::uint64_t>(startByte);
  if (endByte >= 0) trim.keepBytes = std::max<std::int64_t>(endByte - startByte, 0);
  TrimmedOutput out(trim, bytesPerSecond, seeking ? request.start : 0, onPiece, onLog);
  const OutputHandler onOutput = [&](const OutputSample& s) { out.add(s); };
  // The output has all it takes: no need to decode further.
  const StopCheck full = [&] {
    return trim.keepBytes >= 0 && out.passed() >= static_cast<std::uint64_t>(trim.keepBytes);
  };
  const std::int64_t begin = probe.layout.begin;
  const std::int64_t end = std::max(streamEnd(probe, file), begin);
  const FrameChain chain =
      walkFrameChain(file, begin, end, layerOfFourcc(probe.fourcc), probe.format.sampleRate);
  // Damage is reported where the output lies: what the chain shows, and what the decode shows.
  const auto trimmedHead = static_cast<std::int64_t>(whole.startBytes);
  auto inRange = [&](const DamageEvent& e) {
    return !(seeking && e.pcmTo < trimmedHead + startByte) &&
           !(ending && e.pcmFrom > trimmedHead + endByte);
  };
  std::vector<DamageEvent> shown;
  for (const DamageEvent& e : chainDamage(chain, begin, end, probe.infoFrame)) {
    if (inRange(e)) shown.push_back(e);
  }
  auto finish = [&](DecodeStats stats) {
    out.finish();
    // Only known at the end: everything decoded lay before the start.
    if (seeking && out.passed() == 0) {
      const auto trimmed = static_cast<std::int64_t>(whole.startBytes + whole.endBytes);
      throw pastEndError(
          std::max<std::int64_t>(static_cast<std::int64_t>(out.added()) - trimmed, 0));
    }
    std::vector<DamageEvent> watched;
    for (const DamageEvent& e : stats.damage) {
      if (inRange(e)) watched.push_back(e);
    }
    stats.damage = mergeDamage(shown, watched);
    placeDamage(stats.damage, chain, whole.startBytes, whole.endBytes, probe.format.channels,
                probe.format.sampleRate);
    stats.seeked = seeking;
    stats.startTime = seeking ? request.start : kNoTime;
    return stats;
  };
  if (request.strict && !shown.empty()) {
    // Damage that the chain shows fails a strict run before anything is decoded.
    DecodeStats stats;
    stats.damage = shown;
    placeDamage(stats.damage, chain, whole.startBytes, whole.endBytes, probe.format.channels,
                probe.format.sampleRate);
    return stats;
  }
  // One instance from the stream's first byte, as the whole decode does, watched against the
  // chain push by push.
  auto decodeWhole = [&]() {
    DecodeWatch watch(chain, 0, chain.frames.size());
    DecodeStats stats = decodeStream(
        probe, file, request.decode,
        [&](const OutputSample& s) {
          watch.output(s.dataSize);
          onOutput(s);
        },
        [&](std::int64_t done, std::int64_t total) {
          watch.pushed(begin + done);
          if (onProgress) onProgress(done, total);
        },
        full);
    // A decode that the full output stopped early did not reach the stream's end.
    if (!full()) watch.finish();
    stats.damage = watch.findings();
    return finish(stats);
  };
  // One instance decodes from the stream's first byte, as the whole decode does. A start
  // does not let it skip what lies before: whether those frames decode, which only decoding
  // tells on a damaged stream, decides where the whole decode's PCM of the start lies.
  if (jobs == 1) return decodeWhole();
  // Too few frames to cut into segments (or none found): one instance.
  const std::size_t fewest = request.segmentFrames != 0 ? 2 : 2 * kMinSegmentFrames;
  if (chain.frames.size() < fewest) return decodeWhole();
  // Frames needed: up to the one that holds the last byte the output takes, with the end
  // padding behind it that the trimming holds back.
  std::size_t last = chain.frames.size();
  if (trim.keepBytes >= 0) {
    const std::int64_t need = static_cast<std::int64_t>(trim.startBytes + trim.endBytes) +
                              std::max<std::int64_t>(trim.keepBytes, 1);
    if (need < chain.pcmBytes) last = chain.frameAtPcm(need) + 1;
  }
  // Behind the chain's last frame: nothing, or too little for libmad to decode anything (a
  // frame that the stream's end cuts short).
  const std::int64_t tail = end - chain.endOf(chain.frames.size() - 1);
  bool endsStream = tail < 4;
  if (!endsStream) {
    std::uint8_t head[4];
    file.seek(chain.endOf(chain.frames.size() - 1));
    const std::optional<FrameHeader> cut =
        file.read(head, sizeof(head)) == sizeof(head) ? parseFrameHeader(head) : std::nullopt;
    endsStream = cut && static_cast<std::int64_t>(cut->frameBytes) > tail;
  }
  const std::vector<Segment> segments = planSegments(
      chain, last, jobs, chain.frames.front().offset == begin, endsStream, request.segmentFrames);

  const Timeline timeline(begin, end, probe.bitRate, timingFrame(probe, file));
  const bool media = request.decode.timeStamps == TimeStamps::kMedia && timeline.known();
  const ParallelJob job{probe,
                        file,
                        chain,
                        segments,
                        begin,
                        end,
                        request.decode,
                        media ? std::function<std::int64_t(std::int64_t)>([&](std::int64_t offset) {
                          return timeline.timeOfOffset(offset);
                        })
                              : nullptr,
                        std::min(jobs, segments.size())};
  DecodeStats stats = runParallel(job, onOutput, onProgress, full);
  stats.startOffset = begin;
  stats.timeStampsDropped = request.decode.timeStamps == TimeStamps::kMedia && !media;
  return finish(stats);
}

}  // namespace host
