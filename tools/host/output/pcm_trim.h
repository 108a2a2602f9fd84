// SPDX-License-Identifier: GPL-2.0-or-later
// Trimming the decoded PCM to the audio the encoder was given. The information frame in front
// of a layer III stream decodes to one frame of silence that is no part of the audio; a LAME
// tag also tells how many samples the encoder put in front (its delay) and added at the end
// (padding). The decoder's output lags by kDecoderDelay samples on top, so gapless playback
// drops delay + 529 samples at the start and padding - 529 at the end: what remains has the
// source's length and lines up with it sample for sample.
#ifndef MPADEC_HOST_PCM_TRIM_H
#define MPADEC_HOST_PCM_TRIM_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "session/probe.h"

namespace host {

struct TrimPlan {
  std::uint64_t startBytes = 0;   // PCM bytes dropped at the start
  std::uint64_t endBytes = 0;     // PCM bytes dropped at the end
  std::int64_t startSamples = 0;  // the same in samples per channel
  std::int64_t endSamples = 0;
};

// What to drop from the PCM of `probe`'s stream. `gapless` applies a LAME tag's delay and
// padding; `seeked` tells that decoding starts behind the information frame and the encoder
// delay, so only the end is trimmed.
TrimPlan planTrim(const ProbeResult& probe, bool gapless, bool seeked);

// Applies a plan to PCM handed over in pieces: drops the first startBytes, and holds back the
// last endBytes until it is clear they are the end (they are dropped when the stream ends).
class PcmTrimmer {
 public:
  using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
  explicit PcmTrimmer(const TrimPlan& plan) : plan_(plan) {}

  // Passes on whatever of `data` is known not to be trimmed.
  void add(const std::uint8_t* data, std::size_t size, const Sink& sink);

 private:
  TrimPlan plan_;
  std::uint64_t skipped_ = 0;
  std::vector<std::uint8_t> held_;
};

}  // namespace host

#endif  // MPADEC_HOST_PCM_TRIM_H
