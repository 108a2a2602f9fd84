// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/pcm_convert.h"

#include <algorithm>
#include <string>

#include "host_error.h"

#include <soxr.h>

namespace host {

// One libsoxr resampler of interleaved 16-bit frames, single-threaded and without dither, so
// that the same PCM always converts to the same bytes.
class PcmConverter::Resampler {
 public:
  // A failure to create the resampler throws with both rates in the message, so process() can rely
  // on soxr_ being set. The channel count given is that of the output, because add() mixes
  // channels before it resamples.
  Resampler(std::uint32_t from, std::uint32_t to, std::uint32_t channels) : channels_(channels) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
    soxr_io_spec_t spec = io;
    spec.flags |= SOXR_NO_DITHER;
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_ = soxr_create(from, to, channels, &error, &spec, &quality, &runtime);
    if (soxr_ == nullptr || error != nullptr) {
      throw HostError(std::string("libsoxr cannot convert ") + std::to_string(from) + " Hz to " +
                      std::to_string(to) + " Hz" +
                      (error != nullptr ? ": " + std::string(error) : ""));
    }
    ratio_ = static_cast<double>(to) / from;
  }
  ~Resampler() { soxr_delete(soxr_); }
  Resampler(const Resampler&) = delete;
  Resampler& operator=(const Resampler&) = delete;

  // Converts `count` frames (none: the end, drained), appending the frames it gives to `out`.
  void process(const std::int16_t* in, std::size_t count, std::vector<std::int16_t>& out) {
    // A null input pointer is how libsoxr is told that the input has ended; it then gives out the
    // frames it still holds back. endRun() relies on this, and nothing may be fed to the same
    // resampler afterwards.
    const bool draining = in == nullptr;
    std::size_t done = 0;
    for (;;) {
      // Room for what the remaining input should give, plus 1024 frames for those the resampler
      // held back earlier. 1000 frames from 48000 to 44100 Hz get 918 + 1024 = 1942. The estimate
      // need not be exact, as the loop goes round again when the room is filled.
      const std::size_t room =
          static_cast<std::size_t>(static_cast<double>(count - done) * ratio_) + 1024;
      const std::size_t had = out.size();
      out.resize(had + room * channels_);
      std::size_t used = 0;
      std::size_t made = 0;
      const soxr_error_t error = soxr_process(soxr_, draining ? nullptr : in + done * channels_,
                                              count - done, &used, out.data() + had, room, &made);
      if (error != nullptr) throw HostError(std::string("libsoxr: ") + error);
      // Cuts the vector back to the frames really made, so that the next round, or the caller,
      // finds no unused room at its end.
      out.resize(had + made * channels_);
      done += used;
      // Input all taken, and (draining) nothing more to come.
      if (done == count && (!draining || made == 0) && made < room) break;
    }
  }

 private:
  soxr_t soxr_ = nullptr;
  std::uint32_t channels_;
  double ratio_ = 1;
};
// The first run starts out as one in the target's format, so PCM that already has that format
// passes through without a resampler, and emit() and endRun() have a rate to divide by.
PcmConverter::PcmConverter(const PcmFormat& target, Sink sink)
    : target_(target), sink_(std::move(sink)), run_(target) {}

// Defined here, where Resampler is a complete type; the header only declares it, and the
// unique_ptr needs the full type to delete it.
PcmConverter::~PcmConverter() = default;

// Sends frames already in the output's channels and rate to the sink as little-endian bytes. The
// caller must have added the input to runFrames_ first, since the limit is worked out from it:
// 1000 frames at 48000 Hz allow (1000 x 44100 + 24000) / 48000 = 919 frames at 44100 Hz.
void PcmConverter::emit(const std::int16_t* frames, std::size_t count) {
  // A run gives no more frames than its duration takes (the resampler's last ones are cut).
  const std::uint64_t most =
      (runFrames_ * target_.sampleRate + run_.sampleRate / 2) / run_.sampleRate;
  const std::uint64_t left = most > outFrames_ ? most - outFrames_ : 0;
  count = static_cast<std::size_t>(std::min<std::uint64_t>(count, left));
  if (count == 0) return;
  const std::size_t values = count * target_.channels;
  bytes_.resize(values * 2);
  for (std::size_t i = 0; i < values; ++i) {
    const auto v = static_cast<std::uint16_t>(frames[i]);
    bytes_[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
    bytes_[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  outFrames_ += count;
  sink_(bytes_.data(), bytes_.size());
}

void PcmConverter::add(const PcmFormat& format, const std::uint8_t* head, std::size_t headSize,
                       const std::uint8_t* data, std::size_t size) {
  if (headSize == 0) {
    add(format, data, size);
    return;
  }
  // The parts are joined before conversion because the split may fall inside a frame or a sample.
  joined_.assign(head, head + headSize);
  joined_.insert(joined_.end(), data, data + size);
  add(format, joined_.data(), joined_.size());
}

void PcmConverter::add(const PcmFormat& format, const std::uint8_t* data, std::size_t size) {
  if (format != run_) {
    // The old run must end before run_ changes: endRun() drains the old resampler and works out
    // the run's length from the old rate. It also leaves resampler_ empty, so a new run at the
    // target's rate gets none.
    endRun();
    run_ = format;
    if (format.sampleRate != target_.sampleRate) {
      resampler_ =
          std::make_unique<Resampler>(format.sampleRate, target_.sampleRate, target_.channels);
    }
  }
  // PCM in the target format goes to the sink as it came, without a copy. Both counters grow
  // alike, so endRun() finds nothing missing.
  if (format == target_) {
    runFrames_ += size / (2 * target_.channels);
    outFrames_ += size / (2 * target_.channels);
    sink_(data, size);
    return;
  }
  // The frames in the output's channels.
  const std::size_t frames = size / (2 * format.channels);
  mixed_.resize(frames * target_.channels);
  // Samples are put together from bytes, low byte first, which works for any alignment of the data
  // and any byte order of the host.
  for (std::size_t i = 0; i < frames; ++i) {
    const std::uint8_t* p = data + i * 2 * format.channels;
    const auto left = static_cast<std::int16_t>(p[0] | (p[1] << 8));
    if (format.channels == target_.channels) {
      mixed_[i * target_.channels] = left;
      if (target_.channels == 2) mixed_[i * 2 + 1] = static_cast<std::int16_t>(p[2] | (p[3] << 8));
    } else if (target_.channels == 2) {
      mixed_[2 * i] = left;
      mixed_[2 * i + 1] = left;
    } else {
      const auto right = static_cast<std::int16_t>(p[2] | (p[3] << 8));
      // The mean, halves toward minus infinity (an arithmetic shift of the sum).
      mixed_[i] = static_cast<std::int16_t>((left + right) >> 1);
    }
  }
  runFrames_ += frames;
  if (!resampler_) {
    emit(mixed_.data(), frames);
    return;
  }
  std::vector<std::int16_t> out;
  resampler_->process(mixed_.data(), frames, out);
  emit(out.data(), out.size() / target_.channels);
}

// Safe to call with no PCM in the run: the length then comes to 0 and no silence is added. The
// counters are cleared last, because emit() still needs them for the drained frames and the
// silence.
void PcmConverter::endRun() {
  if (resampler_) {
    std::vector<std::int16_t> out;
    resampler_->process(nullptr, 0, out);
    emit(out.data(), out.size() / target_.channels);
    resampler_.reset();
  }
  // Frames the resampler fell short by (at most a few): silence, so the run keeps its length.
  if (run_.sampleRate != 0) {
    const std::uint64_t most =
        (runFrames_ * target_.sampleRate + run_.sampleRate / 2) / run_.sampleRate;
    if (most > outFrames_) {
      const auto missing = static_cast<std::size_t>(most - outFrames_);
      const std::vector<std::int16_t> silence(missing * target_.channels, 0);
      emit(silence.data(), missing);
    }
  }
  runFrames_ = 0;
  outFrames_ = 0;
}

}  // namespace host
