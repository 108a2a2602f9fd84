// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/chain_summary.h"

#include <algorithm>

#include "files/pcm_units.h"

namespace host {

// Sums up a walked frame chain: its frames, its damage and the samples a decode should give. Both
// summarizeChain() forms work from a StreamPlan, one making it first, and chainOutputSamples()
// counts the PCM, takes off the trim and applies the requested range.
std::int64_t chainOutputSamples(const FrameChain& chain, const TrimPlan& whole,
                                const AudioRequest& request) {
  std::int64_t decoded = 0;
  for (const ChainFrame& f : chain.frames) {
    if (f.pcmBytes != 0) decoded += chain.samplesPerFrame;
  }
  const std::int64_t audio =
      std::max<std::int64_t>(decoded - whole.startSamples - whole.endSamples, 0);
  const std::int64_t start = request.start != kNoTime && request.start > 0
                                 ? sampleAtTime(request.start, chain.sampleRate)
                                 : 0;
  // The end is held to the audio there is, but the start is not; a start behind the end turns
  // negative below and becomes 0.
  const std::int64_t end =
      request.end != kNoTime ? std::min(sampleAtTime(request.end, chain.sampleRate), audio) : audio;
  return std::max<std::int64_t>(end - start, 0);
}

ChainSummary summarizeChain(const StreamPlan& plan) {
  ChainSummary summary;
  const FrameChain& chain = plan.chain;
  if (chain.frames.empty()) return summary;
  summary.walked = true;
  summary.frames = static_cast<std::int64_t>(chain.frames.size());
  summary.samples = chainOutputSamples(chain, plan.whole, plan.request);
  summary.framesWithoutMainData = framesWithoutMainData(chain);
  // A copy, so that placeDamage() can fill in places without touching the plan.
  summary.damage = plan.shownByChain;
  placeDamage(summary.damage, chain, plan.whole.startBytes, plan.whole.endBytes,
              plan.probe.format.channels, plan.probe.format.sampleRate);
  return summary;
}

ChainSummary summarizeChain(const ProbeResult& probe, InputFile& file,
                            const AudioRequest& request) {
  return summarizeChain(planStream(probe, file, request));
}

}  // namespace host
