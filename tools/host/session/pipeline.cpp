// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/pipeline.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "files/frame_chain.h"
#include "files/frame_header.h"
#include "host_error.h"
#include "session/damage.h"
#include "session/parallel_decode.h"
#include "session/seek.h"
#include "session/timeline.h"

namespace host {
namespace {

// The requested range, as bytes of the whole decode's PCM behind what trimming drops at its
// start.
struct RangePlan {
  TrimPlan whole;  // what trimming drops from the whole decode
  TrimPlan trim;   // the same with the range: the start and the end asked for cut too
  bool seeking = false;
  bool ending = false;
  std::int64_t startByte = 0;  // of the trimmed PCM
  std::int64_t endByte = -1;   // -1: none
};

RangePlan planRange(const ProbeResult& probe, const AudioRequest& request) {
  RangePlan plan;
  plan.whole = planTrim(probe, request.gapless);
  plan.seeking = request.start != kNoTime && request.start > 0;
  plan.ending = request.end != kNoTime;
  const std::int64_t frameBytes = pcmFrameBytes(probe.format.channels);
  const std::uint32_t rate = probe.format.sampleRate;
  if (plan.seeking) plan.startByte = sampleAtTime(request.start, rate) * frameBytes;
  if (plan.ending) plan.endByte = sampleAtTime(request.end, rate) * frameBytes;
  // Everything is cut from the whole decode's PCM by bytes: the start and the end padding it
  // drops, the start and the end asked for. Parallel segments give those bytes in order. The
  // padding is still held back and dropped at the end.
  plan.trim = plan.whole;
  plan.trim.startBytes += static_cast<std::uint64_t>(plan.startByte);
  if (plan.endByte >= 0)
    plan.trim.keepBytes = std::max<std::int64_t>(plan.endByte - plan.startByte, 0);
  return plan;
}

// Whether damage at `e` lies where the output does.
bool inRange(const RangePlan& plan, const DamageEvent& e) {
  const auto trimmedHead = static_cast<std::int64_t>(plan.whole.startBytes);
  return !(plan.seeking && e.pcmTo < trimmedHead + plan.startByte) &&
         !(plan.ending && e.pcmFrom > trimmedHead + plan.endByte);
}

std::vector<DamageEvent> inRange(const RangePlan& plan, const std::vector<DamageEvent>& events) {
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
DecodeStats decodeWhole(const ProbeResult& probe, InputFile& file, const DecodeOptions& options,
                        const FrameChain& chain, const OutputHandler& onOutput,
                        const ProgressHandler& onProgress, const StopCheck& full) {
  const std::int64_t begin = probe.layout.begin;
  DecodeWatch watch(chain, 0, chain.frames.size());
  DecodeStats stats = decodeStream(
      probe, file, options,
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

}  // namespace

DecodeStats decodeAudio(const ProbeResult& probe, InputFile& file, const AudioRequest& request,
                        const TrimmedOutput::PieceHandler& onPiece,
                        const TrimmedOutput::LogHandler& onLog, const ProgressHandler& onProgress) {
  const RangePlan plan = planRange(probe, request);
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
  const std::int64_t begin = probe.layout.begin;
  const std::int64_t end = std::max(streamEnd(probe, file), begin);
  const FrameChain chain =
      walkFrameChain(file, begin, end, layerOfFourcc(probe.fourcc), probe.format.sampleRate);
  // Damage is reported where the output lies: what the chain shows, and what the decode shows.
  const std::vector<DamageEvent> shown =
      inRange(plan, chainDamage(chain, begin, end, probe.infoFrame));
  const auto placed = [&](std::vector<DamageEvent> events) {
    placeDamage(events, chain, plan.whole.startBytes, plan.whole.endBytes, probe.format.channels,
                probe.format.sampleRate);
    return events;
  };
  if (request.strict && !shown.empty()) {
    // Damage that the chain shows fails a strict run before anything is decoded.
    DecodeStats stats;
    stats.damage = placed(shown);
    return stats;
  }
  auto finish = [&](DecodeStats stats) {
    out.finish();
    // Only known at the end: everything decoded lay before the start.
    if (plan.seeking && out.passed() == 0) {
      const auto trimmed = static_cast<std::int64_t>(plan.whole.startBytes + plan.whole.endBytes);
      const std::int64_t audioBytes =
          std::max<std::int64_t>(static_cast<std::int64_t>(out.added()) - trimmed, 0);
      const double audioSeconds = static_cast<double>(audioBytes) /
                                  static_cast<double>(pcmFrameBytes(probe.format.channels)) /
                                  probe.format.sampleRate;
      throw fileError(file.path(), "cannot start at " + secondsText(secondsOfTime(request.start)) +
                                       ": the audio ends at " + secondsText(audioSeconds));
    }
    stats.damage = placed(mergeDamage(shown, inRange(plan, stats.damage)));
    stats.seeked = plan.seeking;
    stats.startTime = plan.seeking ? request.start : kNoTime;
    return stats;
  };
  // One instance decodes from the stream's first byte, as the whole decode does. A start
  // does not let it skip what lies before: whether those frames decode, which only decoding
  // tells on a damaged stream, decides where the whole decode's PCM of the start lies. Too few
  // frames to cut into segments (or none found): one instance too.
  const std::size_t fewest = request.segmentFrames != 0 ? 2 : 2 * kMinSegmentFrames;
  if (jobs == 1 || chain.frames.size() < fewest) {
    return finish(decodeWhole(probe, file, request.decode, chain, onOutput, onProgress, full));
  }
  const std::vector<Segment> segments = planSegments(
      chain, framesNeeded(chain, plan.trim), request.plannedJobs != 0 ? request.plannedJobs : jobs,
      chain.frames.front().offset == begin, chainEndsStream(file, chain, end),
      request.segmentFrames);
  const Timeline timeline(begin, end, probe.bitRate, timingFrame(probe, file));
  const bool media = request.decode.timeStamps == TimeStamps::kMedia && timeline.known();
  ParallelJob job{probe,          file,    chain,
                  segments,       begin,   end,
                  request.decode, nullptr, std::min(jobs, segments.size()),
                  request.helpers};
  if (media) {
    job.timeOf = [&](std::int64_t offset) { return timeline.timeOfOffset(offset); };
  }
  DecodeStats stats = decodeInParallel(job, onOutput, onProgress, full);
  stats.startOffset = begin;
  stats.timeStampsDropped = request.decode.timeStamps == TimeStamps::kMedia && !media;
  return finish(stats);
}

}  // namespace host
