// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/chain_summary.h"

#include <algorithm>

namespace host {

// Predicts what a decode would write from the frame chain alone, without running a decoder.
// summarizeChain walks the chain, plans the trim and passes both to chainOutputSamples, then
// places the chain's damage on the trimmed timeline. Sample counts here are per channel.
std::int64_t chainOutputSamples(const FrameChain& chain, const TrimPlan& whole,
                                const AudioRequest& request) {
  std::int64_t decoded = 0;
  for (const ChainFrame& f : chain.frames) {
    // Frames that the chain predicts to be silent of PCM add no samples.
    if (f.pcmBytes != 0) decoded += chain.samplesPerFrame;
  }
  const std::int64_t audio =
      std::max<std::int64_t>(decoded - whole.startSamples - whole.endSamples, 0);
  const std::int64_t start = request.start != kNoTime && request.start > 0
                                 ? sampleAtTime(request.start, chain.sampleRate)
                                 : 0;
  const std::int64_t end =
      request.end != kNoTime ? std::min(sampleAtTime(request.end, chain.sampleRate), audio) : audio;
  // Nine sounding frames of 1152 samples give 10368; trims of 1000 and 368 leave 9000, and a range
  // from sample 4000 to 20000 then yields 5000. A range starting behind the audio yields 0.
  return std::max<std::int64_t>(end - start, 0);
}

ChainSummary summarizeChain(const ProbeResult& probe, InputFile& file,
                            const AudioRequest& request) {
  ChainSummary summary;
  const std::int64_t begin = probe.layout.begin;
  const std::int64_t end = std::max(streamEnd(probe, file), begin);
  const FrameChain chain =
      walkFrameChain(file, begin, end, layerOfFourcc(probe.fourcc), probe.format.sampleRate);
  if (chain.frames.empty()) return summary;
  summary.walked = true;
  summary.frames = static_cast<std::int64_t>(chain.frames.size());
  const TrimPlan whole = planTrim(probe, request.gapless);
  summary.samples = chainOutputSamples(chain, whole, request);
  summary.framesWithoutMainData = framesWithoutMainData(chain);
  summary.damage = chainDamage(chain, begin, end, probe.infoFrame);
  placeDamage(summary.damage, chain, whole.startBytes, whole.endBytes, probe.format.channels,
              probe.format.sampleRate);
  return summary;
}

}  // namespace host
