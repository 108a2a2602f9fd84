// SPDX-License-Identifier: GPL-2.0-or-later
// One output format for PCM whose format changes: each run of another format is converted to
// the first one's. Channels: a mono sample goes to both channels, a stereo pair becomes its
// mean. Sample rates: libsoxr (high quality, no dither). A run keeps
// its duration: n frames at rate r come out as round(n x R / r) frames at the output's rate R.
#ifndef MPADEC_HOST_PCM_CONVERT_H
#define MPADEC_HOST_PCM_CONVERT_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "output/pcm_writer.h"

namespace host {

class PcmConverter {
 public:
  using Sink = std::function<void(const std::uint8_t* data, std::size_t size)>;
  // Hands `target`'s PCM (16-bit, 1 or 2 channels) to `sink`.
  PcmConverter(const PcmFormat& target, Sink sink);
  ~PcmConverter();
  PcmConverter(const PcmConverter&) = delete;
  PcmConverter& operator=(const PcmConverter&) = delete;

  // 16-bit PCM of `format`, whole frames. A format other than the last one's ends its run
  // first. Throws HostError when libsoxr fails.
  void add(const PcmFormat& format, const std::uint8_t* data, std::size_t size);
  // One piece in two parts: as add() of the parts joined.
  void add(const PcmFormat& format, const std::uint8_t* head, std::size_t headSize,
           const std::uint8_t* data, std::size_t size);
  // Ends the current run: all of its PCM goes out, exactly as many frames as its duration
  // takes at the output's rate.
  void endRun();

 private:
  class Resampler;
  void emit(const std::int16_t* frames, std::size_t count);

  PcmFormat target_;
  Sink sink_;
  PcmFormat run_{};
  std::uint64_t runFrames_ = 0;  // frames of the run received
  std::uint64_t outFrames_ = 0;  // frames of the run handed out
  std::unique_ptr<Resampler> resampler_;
  std::vector<std::int16_t> mixed_;  // the run's frames in the output's channels
  std::vector<std::uint8_t> bytes_;
  std::vector<std::uint8_t> joined_;  // a piece in two parts
};

}  // namespace host

#endif  // MPADEC_HOST_PCM_CONVERT_H
