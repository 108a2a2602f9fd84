// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/pcm_trim.h"

#include <algorithm>

namespace host {

TrimPlan planTrim(const ProbeResult& probe, bool gapless, bool seeked) {
  TrimPlan plan;
  if (!probe.infoFrame) return plan;
  const InfoFrame& info = *probe.infoFrame;
  if (!seeked) plan.startSamples = info.header.samplesPerFrame;
  if (gapless && info.lame) {
    if (!seeked) plan.startSamples += info.encoderDelay + kDecoderDelay;
    // Padding shorter than the decoder's delay leaves nothing to drop at the end: the last
    // samples of the source are then not decoded at all.
    plan.endSamples = std::max(info.padding - kDecoderDelay, 0);
  }
  const std::uint64_t frameBytes = static_cast<std::uint64_t>(probe.format.channels) * 2;
  plan.startBytes = static_cast<std::uint64_t>(plan.startSamples) * frameBytes;
  plan.endBytes = static_cast<std::uint64_t>(plan.endSamples) * frameBytes;
  return plan;
}

void PcmTrimmer::add(const std::uint8_t* data, std::size_t size, const Sink& sink) {
  if (skipped_ < plan_.startBytes) {
    const std::size_t skip =
        static_cast<std::size_t>(std::min<std::uint64_t>(plan_.startBytes - skipped_, size));
    skipped_ += skip;
    data += skip;
    size -= skip;
  }
  if (size == 0) return;
  if (plan_.endBytes == 0) {
    sink(data, size);
    return;
  }
  held_.insert(held_.end(), data, data + size);
  if (held_.size() > plan_.endBytes) {
    const std::size_t ready = held_.size() - static_cast<std::size_t>(plan_.endBytes);
    sink(held_.data(), ready);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(ready));
  }
}

}  // namespace host
