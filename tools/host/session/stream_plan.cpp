// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/stream_plan.h"

#include <algorithm>

#include "files/pcm_units.h"

namespace host {

std::function<std::int64_t(std::int64_t)> StreamPlan::timeOf() const {
  if (!timeline) return nullptr;
  const Timeline* media = &*timeline;
  return [media](std::int64_t offset) { return media->timeOfOffset(offset); };
}

namespace {

// Where the requested range lies in the whole decode's PCM behind what trimming drops at its
// start.
void planRange(StreamPlan& plan) {
  const AudioRequest& request = plan.request;
  plan.whole = planTrim(plan.probe, request.gapless);
  plan.seeking = request.start != kNoTime && request.start > 0;
  plan.ending = request.end != kNoTime;
  const std::int64_t frameBytes = pcmFrameBytes(plan.probe.format.channels);
  const std::uint32_t rate = plan.probe.format.sampleRate;
  if (plan.seeking) {
    plan.startSample = sampleAtTime(request.start, rate);
    plan.startByte = plan.startSample * frameBytes;
  }
  if (plan.ending) {
    plan.endSample = sampleAtTime(request.end, rate);
    plan.endByte = plan.endSample * frameBytes;
  }
  // Everything is cut from the whole decode's PCM by bytes: the start and the end padding it
  // drops, the start and the end asked for. Parallel segments give those bytes in order. The
  // padding is still held back and dropped at the end.
  plan.trim = plan.whole;
  plan.trim.startBytes += static_cast<std::uint64_t>(plan.startByte);
  if (plan.endByte >= 0)
    plan.trim.keepBytes = std::max<std::int64_t>(plan.endByte - plan.startByte, 0);
}

// The information frame to take the stream's timing from: the probe's, but a variable-bit-rate
// frame count that cannot be true of the file (frameCountFits) is replaced by the frames
// counted in it, so that a bogus count misplaces no time stamp and no seek. (The count walks
// the chain again from behind the information frame, with its header's layer and rate.)
std::optional<InfoFrame> timingFrame(const StreamPlan& plan, InputFile& file) {
  std::optional<InfoFrame> timing = plan.probe.infoFrame;
  const std::int64_t begin = plan.begin;
  const std::int64_t end = plan.end;
  if (timing && isVariableBitRate(*timing) && !frameCountFits(*timing, end - begin)) {
    const std::int64_t infoBytes = static_cast<std::int64_t>(timing->header.frameBytes);
    const FrameChain chain = walkFrameChain(file, std::min(begin + infoBytes, end), end,
                                            timing->header.layer, timing->header.sampleRate);
    std::int64_t bytes = infoBytes;
    for (const ChainFrame& frame : chain.frames) bytes += frame.bytes;
    timing->frames = static_cast<std::uint32_t>(chain.frames.size());
    timing->bytes = static_cast<std::uint32_t>(std::min<std::int64_t>(bytes, 0xFFFFFFFF));
  }
  return timing;
}

// The media times of the chunks: from the information frame's timing (timingFrame) over the
// file's stream, or, for a stream read as it arrives, with the
// stream's size as the information frame tells it.
Timeline timelineOf(const StreamPlan& plan, InputFile& file) {
  const ProbeResult& probe = plan.probe;
  if (file.streaming()) {
    const std::optional<InfoFrame>& info = probe.infoFrame;
    const std::int64_t sizeTold = info && info->bytes ? plan.begin + *info->bytes : plan.begin;
    return Timeline(plan.begin, sizeTold, probe.bitRate, info);
  }
  return Timeline(plan.begin, plan.end, probe.bitRate, timingFrame(plan, file));
}

}  // namespace

StreamPlan planStream(const ProbeResult& probe, InputFile& file, const AudioRequest& request) {
  StreamPlan plan;
  plan.probe = probe;
  plan.request = request;
  plan.begin = probe.layout.begin;
  plan.end = std::max(streamEnd(probe, file), plan.begin);
  if (!file.streaming()) {
    plan.chain = walkFrameChain(file, plan.begin, plan.end, layerOfFourcc(probe.fourcc),
                                probe.format.sampleRate);
    // Frames of another format end this stream where they begin (the chain ends there too).
    if (plan.chain.formatChange >= 0) plan.end = plan.chain.formatChange;
    plan.shownByChain = chainDamage(plan.chain, plan.begin, plan.end, probe.infoFrame);
  }
  planRange(plan);
  if (request.decode.timeStamps == TimeStamps::kMedia) {
    Timeline timeline = timelineOf(plan, file);
    if (timeline.known()) {
      plan.timeline = timeline;
    } else {
      plan.timeStampsDropped = true;
    }
  }
  return plan;
}

}  // namespace host
