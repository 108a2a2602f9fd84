// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/pipeline.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "files/container.h"
#include "files/frame_chain.h"
#include "files/frame_header.h"
#include "host_error.h"
#include "session/damage.h"
#include "session/parallel_decode.h"
#include "session/seek.h"

namespace host {
namespace {

// Whether damage at `e` lies where the output does.
bool inRange(const StreamPlan& plan, const DamageEvent& e) {
  const auto trimmedHead = static_cast<std::int64_t>(plan.whole.startBytes);
  return !(plan.seeking && e.pcmTo < trimmedHead + plan.startByte) &&
         !(plan.ending && e.pcmFrom > trimmedHead + plan.endByte);
}

std::vector<DamageEvent> inRange(const StreamPlan& plan, const std::vector<DamageEvent>& events) {
  std::vector<DamageEvent> kept;
  for (const DamageEvent& e : events) {
    if (inRange(plan, e)) kept.push_back(e);
  }
  return kept;
}

// Whether behind the chain's last frame the stream holds nothing, or too little for libmad to
// decode anything (a frame that the stream's end cuts short).
bool chainEndsStream(InputFile& file, const FrameChain& chain, std::int64_t end) {
  const std::int64_t chainEnd = chain.endOf(chain.frames.size() - 1);
  const std::int64_t tail = end - chainEnd;
  if (tail < 4) return true;
  std::uint8_t head[4];
  const std::optional<FrameHeader> cut =
      file.readAt(chainEnd, head, sizeof(head)) ? parseFrameHeader(head) : std::nullopt;
  return cut && static_cast<std::int64_t>(cut->frameBytes) > tail;
}

// Frames needed: up to the one that holds the last byte the output takes, with the end padding
// behind it that the trimming holds back.
std::size_t framesNeeded(const FrameChain& chain, const TrimPlan& trim) {
  if (trim.keepBytes < 0) return chain.frames.size();
  const std::int64_t need = static_cast<std::int64_t>(trim.startBytes + trim.endBytes) +
                            std::max<std::int64_t>(trim.keepBytes, 1);
  return need < chain.pcmBytes ? chain.frameAtPcm(need) + 1 : chain.frames.size();
}

// One instance from the stream's first byte, as the whole decode does, watched against the
// chain push by push.
DecodeStats decodeWhole(const StreamPlan& plan, InputFile& file, const OutputHandler& onOutput,
                        const ProgressHandler& onProgress, const StopCheck& full) {
  const FrameChain& chain = plan.chain;
  const std::int64_t begin = plan.begin;
  DecodeWatch watch(chain, 0, chain.frames.size());
  DecodeStats stats = decodeStream(
      plan, file,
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
  return stats;
}

// Bytes of a stream held back from the decoder once its frame chain has ended before the
// stream did: tags at the end that are smaller are taken off, as from a file.
constexpr std::int64_t kStreamTailBytes = std::int64_t{1} << 20;
// Bytes of a stream kept behind those pushed, for the check of a tag at its end.
constexpr std::int64_t kLargestFrameBytes = 8192;

// A stream that cannot seek, decoded as its bytes arrive: one instance from the stream's first
// byte pushed the same chunks as the whole decode of the same bytes in a file, each once the
// frame chain shows that it holds frames of the stream (or junk between them), not the tags
// that may end it. Only the PCM of the last frames waits for the end (the padding that
// trimming drops). The chain keeps only the frames the watch still needs, and the stream only
// the bytes not yet pushed: memory stays bounded however long the stream.
DecodeStats decodeArriving(const StreamPlan& plan, InputFile& file, const OutputHandler& onOutput,
                           const ProgressHandler& onProgress, const StopCheck& full,
                           FrameChain& chain, std::vector<DamageEvent>& shown) {
  const ProbeResult& probe = plan.probe;
  const AudioRequest& request = plan.request;
  const std::int64_t begin = plan.begin;
  StreamLayout layout = probe.layout;
  std::int64_t end = layout.end >= 0 && layout.end < file.size() ? layout.end : kUnknownSize;
  bool settled = false;
  const auto streamEnd = [&]() {
    if (!settled && file.ended()) {
      settled = true;
      readStreamEnd(file, layout);
      end = std::max(layout.end, begin);
    }
    return end;
  };
  const std::optional<InfoFrame>& info = probe.infoFrame;
  ChainWalker walker(file, begin, streamEnd, layerOfFourcc(probe.fourcc), probe.format.sampleRate);
  ChainDamage chainFound(begin);
  DecodeWatch watch(chain, 0, static_cast<std::size_t>(-1));
  RangeDecoder decoder(probe, file.path(), request.decode, plan.timeOf());
  const ByteReader read = [&](std::int64_t offset, std::size_t size, std::uint8_t* out) {
    file.readExactlyAt(offset, out, size);
  };
  const auto chunk = static_cast<std::int64_t>(std::max<std::size_t>(request.decode.chunkSize, 1));
  std::int64_t pushedTo = begin;
  // A strict decode writes nothing behind the first damage (what went out cannot be taken
  // back), but decodes on to the end, for the report of all of it.
  const StopCheck stop = full;
  const auto damaged = [&] {
    return request.strict && (chainFound.any() || !watch.findings().empty());
  };
  const auto pushTo = [&](std::int64_t to) {
    if (to <= pushedTo || stop()) return;
    decoder.push(
        read, pushedTo, to,
        [&](const OutputSample& s) {
          watch.output(s.dataSize);
          if (!damaged()) onOutput(s);
        },
        [&](std::int64_t n) {
          pushedTo += n;
          watch.pushed(pushedTo);
          if (onProgress) onProgress(pushedTo - begin, 0);
        },
        stop);
    // The walk reads nothing behind where it stands, nor anything once it has ended; the end's
    // tags are checked against the last frame before them (kLargestFrameBytes).
    file.release((walker.done() ? pushedTo : std::min(pushedTo, walker.position())) -
                 kLargestFrameBytes);
    // Frames the watch has passed are not needed again.
    const std::size_t passed = watch.nextFrame() - chain.first;
    if (passed >= 4096 && 2 * passed >= chain.frames.size()) {
      chain.frames.erase(chain.frames.begin(),
                         chain.frames.begin() + static_cast<std::ptrdiff_t>(passed));
      chain.first += passed;
    }
  };
  // Only whole chunks of the grid go out before the end is known.
  const auto gridFloor = [&](std::int64_t at) { return begin + (at - begin) / chunk * chunk; };
  while (!stop()) {
    if (!walker.done()) {
      const std::size_t had = chain.frames.size();
      if (walker.step(chain)) chainFound.add(chain.frames[had]);
      pushTo(gridFloor(std::min(walker.position(), end)));
    } else if (chain.formatChange >= 0) {
      // Frames of another format: this stream ends where they begin.
      settled = true;
      end = chain.formatChange;
      break;
    } else if (!file.ended()) {
      // The chain has ended before the stream: what follows may be tags, or more junk.
      file.receive(file.received() + 1);
      pushTo(gridFloor(file.received() - kStreamTailBytes));
    } else {
      break;
    }
  }
  if (!stop()) {
    if (chain.formatChange < 0) file.receive(kUnknownSize);
    streamEnd();
    pushTo(end);
  }
  // As a file's decode ends: the zero bytes unless the output is full, and only then the
  // watch's last look.
  if (!stop()) {
    decoder.finish([&](const OutputSample& s) {
      watch.output(s.dataSize);
      if (!damaged()) onOutput(s);
    });
  }
  if (!full()) watch.finish();
  DecodeStats stats = decoder.stats();
  stats.startOffset = begin;
  stats.damage = watch.findings();
  stats.timeStampsDropped = plan.timeStampsDropped;
  stats.formatChange = chain.formatChange;
  shown = chainFound.finish(chain, settled ? end : pushedTo, info);
  return stats;
}

}  // namespace

DecodeStats decodeStream(const StreamPlan& plan, InputFile& file, const OutputHandler& onOutput,
                         const ProgressHandler& onProgress, const StopCheck& stop) {
  const std::int64_t begin = plan.begin;
  const std::int64_t end = plan.end;
  PushRange range;
  range.begin = begin;
  range.end = end;
  std::int64_t done = 0;
  DecodeStats stats = decodeRange(
      plan.probe, file.path(), range, plan.request.decode, plan.timeOf(),
      [&](std::int64_t offset, std::size_t size, std::uint8_t* out) {
        file.readExactlyAt(offset, out, size);
      },
      onOutput,
      [&](std::int64_t n) {
        done += n;
        if (onProgress) onProgress(done, end - begin);
      },
      stop);
  stats.timeStampsDropped = plan.timeStampsDropped;
  return stats;
}

DecodeStats decodeAudio(const ProbeResult& probe, InputFile& file, const AudioRequest& request,
                        const TrimmedOutput::PieceHandler& onPiece,
                        const TrimmedOutput::LogHandler& onLog, const ProgressHandler& onProgress) {
  return decodeAudio(planStream(probe, file, request), file, onPiece, onLog, onProgress);
}

DecodeStats decodeAudio(const StreamPlan& plan, InputFile& file,
                        const TrimmedOutput::PieceHandler& onPiece,
                        const TrimmedOutput::LogHandler& onLog, const ProgressHandler& onProgress) {
  const ProbeResult& probe = plan.probe;
  const AudioRequest& request = plan.request;
  // An output of no samples fails, before anything is decoded when the range says so.
  if (plan.ending && plan.endByte <= plan.startByte) {
    throw fileError(file.path(),
                    "no audio: the range from " +
                        secondsText(plan.seeking ? secondsOfTime(request.start) : 0.0) + " to " +
                        secondsText(secondsOfTime(request.end)) + " holds no sample at " +
                        std::to_string(probe.format.sampleRate) + " Hz");
  }
  const std::size_t jobs = std::min(std::max<std::size_t>(request.jobs, 1), kMaxJobs);
  const auto bytesPerSecond =
      static_cast<std::uint32_t>(pcmBytesPerSecond(probe.format.sampleRate, probe.format.channels));
  TrimmedOutput out(plan.trim, bytesPerSecond, plan.seeking ? request.start : 0, onPiece, onLog);
  const OutputHandler onOutput = [&](const OutputSample& s) { out.add(s); };
  // The output has all it takes: no need to decode further.
  const StopCheck full = [&] {
    return plan.trim.keepBytes >= 0 &&
           out.passed() >= static_cast<std::uint64_t>(plan.trim.keepBytes);
  };
  const std::int64_t begin = plan.begin;
  const std::int64_t end = plan.end;
  // A stream's chain is walked as it arrives, while it is decoded.
  FrameChain arriving;
  const FrameChain& chain = file.streaming() ? arriving : plan.chain;
  // Damage is reported where the output lies: what the chain shows, and what the decode shows.
  std::vector<DamageEvent> shown = inRange(plan, plan.shownByChain);
  const auto placed = [&](std::vector<DamageEvent> events) {
    placeDamage(events, chain, plan.whole.startBytes, plan.whole.endBytes, probe.format.channels,
                probe.format.sampleRate);
    return events;
  };
  if (request.strict && !shown.empty()) {
    // Damage that the chain shows fails a strict run before anything is decoded.
    DecodeStats stats;
    stats.damage = placed(shown);
    stats.formatChange = chain.formatChange;
    return stats;
  }
  auto finish = [&](DecodeStats stats) {
    out.finish();
    // Only known at the end: everything decoded lay before the start (and no stream of another
    // format follows, which the caller decodes on).
    if (plan.seeking && out.passed() == 0 && stats.formatChange < 0) {
      const auto trimmed = static_cast<std::int64_t>(plan.whole.startBytes + plan.whole.endBytes);
      const std::int64_t audioBytes =
          std::max<std::int64_t>(static_cast<std::int64_t>(out.added()) - trimmed, 0);
      const double audioSeconds = static_cast<double>(audioBytes) /
                                  static_cast<double>(pcmFrameBytes(probe.format.channels)) /
                                  probe.format.sampleRate;
      throw fileError(file.path(), "cannot start at " + secondsText(secondsOfTime(request.start)) +
                                       ": the audio ends at " + secondsText(audioSeconds));
    }
    // Frames of another format end the stream where they begin: the caller goes on from there
    // (see format_runs.h).
    stats.formatChange = chain.formatChange;
    stats.damage = placed(mergeDamage(shown, inRange(plan, stats.damage)));
    stats.seeked = plan.seeking;
    stats.startTime = plan.seeking ? request.start : kNoTime;
    return stats;
  };
  // One instance decodes from the stream's first byte, as the whole decode does. A start
  // does not let it skip what lies before: whether those frames decode, which only decoding
  // tells on a damaged stream, decides where the whole decode's PCM of the start lies. Too few
  // frames to cut into segments (or none found): one instance too.
  if (file.streaming()) {
    // Read once, as it arrives: one instance, whatever the jobs.
    DecodeStats stats = decodeArriving(plan, file, onOutput, onProgress, full, arriving, shown);
    shown = inRange(plan, shown);
    // As for a file: damage that the chain shows is what a strict run reports.
    if (request.strict && !shown.empty()) {
      stats.damage = placed(shown);
      return stats;
    }
    return finish(stats);
  }
  const std::size_t fewest = request.segmentFrames != 0 ? 2 : 2 * kMinSegmentFrames;
  if (jobs == 1 || chain.frames.size() < fewest) {
    return finish(decodeWhole(plan, file, onOutput, onProgress, full));
  }
  const std::vector<Segment> segments = planSegments(
      chain, framesNeeded(chain, plan.trim), request.plannedJobs != 0 ? request.plannedJobs : jobs,
      chain.frames.front().offset == begin, chainEndsStream(file, chain, end),
      request.segmentFrames);
  const ParallelJob job{probe,          file,          chain,
                        segments,       begin,         end,
                        request.decode, plan.timeOf(), std::min(jobs, segments.size()),
                        request.helpers};
  DecodeStats stats = decodeInParallel(job, onOutput, onProgress, full);
  stats.startOffset = begin;
  stats.timeStampsDropped = plan.timeStampsDropped;
  return finish(stats);
}

}  // namespace host
