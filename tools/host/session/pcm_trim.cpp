// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/pcm_trim.h"

#include <algorithm>
#include <utility>

#include "files/pcm_units.h"

namespace host {
// Works out how many PCM bytes to cut from each end of a decoded stream, and applies the cut while
// output samples arrive. TrimmedOutput::add runs each sample through PcmTrimmer and then logs the
// queued samples whose fate is settled. Both count positions in bytes from the first byte added,
// so samples must come in order, with finish called after the last.
TrimPlan planTrim(const ProbeResult& probe, bool gapless) {
  TrimPlan plan;
  if (!probe.infoFrame) return plan;
  const InfoFrame& info = *probe.infoFrame;
  plan.startSamples = info.header.samplesPerFrame;
  if (gapless && info.lame) {
    plan.startSamples += info.encoderDelay + kDecoderDelay;
    // Padding shorter than the decoder's delay leaves nothing to drop at the end: the last
    // samples of the source are then not decoded at all.
    plan.endSamples = std::max(info.padding - kDecoderDelay, 0);
  }
  const auto frameBytes = static_cast<std::uint64_t>(pcmFrameBytes(probe.format.channels));
  plan.startBytes = static_cast<std::uint64_t>(plan.startSamples) * frameBytes;
  plan.endBytes = static_cast<std::uint64_t>(plan.endSamples) * frameBytes;
  return plan;
}

void PcmTrimmer::add(const std::uint8_t* data, std::size_t size, const Sink& sink) {
  std::uint64_t at = added_;  // position of data[0] among all bytes added
  added_ += size;
  if (at < plan_.startBytes) {
    const std::size_t skip =
        static_cast<std::size_t>(std::min<std::uint64_t>(plan_.startBytes - at, size));
    data += skip;
    size -= skip;
    at += skip;
  }
  if (plan_.keepBytes >= 0) {
    // The limit is a position in the untrimmed stream: with startBytes 100 and keepBytes 50 it is
    // 150, so 80 bytes at 120 are cut to 30, and bytes from 150 on to none.
    const std::uint64_t limit = plan_.startBytes + static_cast<std::uint64_t>(plan_.keepBytes);
    size = static_cast<std::size_t>(std::min<std::uint64_t>(size, limit > at ? limit - at : 0));
  }
  if (plan_.endBytes == 0) {
    if (size == 0) return;
    passed_ += size;
    sink(data, size, false);
    return;
  }
  // What is held back, then `data`: bytes that lie more than endBytes before the end of what
  // was added are not the end.
  if (held_.empty()) heldAt_ = at;
  const std::size_t holding = held_.size() + size;
  // Counts bytes beyond the keepBytes limit too, so held bytes of a limited range are released
  // only once endBytes more have been added behind them.
  const std::uint64_t decided = added_ > plan_.endBytes ? added_ - plan_.endBytes : 0;
  if (decided <= heldAt_ || holding == 0) {
    held_.insert(held_.end(), data, data + size);
    return;
  }
  // With endBytes 100, a first add of 250 bytes passes 150 and holds 100. A second one of 250
  // makes decided 400 and heldAt_ 150, so 250 are ready: the 100 held, then 150 of the new data.
  const auto ready = static_cast<std::size_t>(std::min<std::uint64_t>(decided - heldAt_, holding));
  passed_ += ready;
  heldAt_ += ready;
  // Equality belongs here: the piece then ends with the held bytes, and no empty second part
  // follows.
  if (ready <= held_.size()) {
    sink(held_.data(), ready, false);
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(ready));
    held_.insert(held_.end(), data, data + size);
    return;
  }
  // All that was held back goes, and the start of `data`; its end is held back in turn.
  const std::size_t fromData = ready - held_.size();
  if (!held_.empty()) sink(held_.data(), held_.size(), true);
  sink(data, fromData, false);
  // Must come after both sink calls, since it overwrites the held bytes that the first part still
  // points to.
  held_.assign(data + fromData, data + size);
}

TrimmedOutput::TrimmedOutput(const TrimPlan& plan, std::uint32_t bytesPerSecond,
                             std::int64_t startTime, PieceHandler onPiece, LogHandler onLog)
    : plan_(plan),
      trimmer_(plan),
      bytesPerSecond_(bytesPerSecond),
      startTime_(startTime),
      onPiece_(std::move(onPiece)),
      onLog_(std::move(onLog)) {}

void TrimmedOutput::add(const OutputSample& sample) {
  if (onLog_) {
    // Queued before the trimmer runs, while added() is still the position of this sample's first
    // byte.
    pending_.push_back({trimmer_.added(), sample.dataSize, sample.timeStamp, sample.duration});
  }
  trimmer_.add(sample.data, sample.dataSize,
               [&](const std::uint8_t* data, std::size_t size, bool more) {
                 PcmPiece piece;
                 piece.data = data;
                 piece.size = size;
                 piece.sampleRate = sample.sampleRate;
                 piece.channels = sample.channels;
                 piece.bitsPerSample = sample.bitsPerSample;
                 piece.continues = more;
                 onPiece_(piece);
               });
  if (!onLog_) return;
  // Bytes before this point are known to be kept or dropped.
  const std::uint64_t decided =
      trimmer_.added() > plan_.endBytes ? trimmer_.added() - plan_.endBytes : 0;
  emitLog(decided, plan_.startBytes + trimmer_.passed());
}

void TrimmedOutput::finish() {
  // With everything decided, the queue empties. Bytes still held are dropped simply by never being
  // passed on, and keptEnd cuts them from the last entries.
  if (onLog_) emitLog(trimmer_.added(), plan_.startBytes + trimmer_.passed());
}

void TrimmedOutput::emitLog(std::uint64_t decidedEnd, std::uint64_t keptEnd) {
  while (!pending_.empty() && pending_.front().at + pending_.front().size <= decidedEnd) {
    const Pending p = pending_.front();
    pending_.pop_front();
    const std::uint64_t from = std::max<std::uint64_t>(p.at, plan_.startBytes);
    const std::uint64_t to = std::min<std::uint64_t>(p.at + p.size, keptEnd);
    if (to <= from) continue;
    LogEntry entry;
    entry.bytes = static_cast<std::uint32_t>(to - from);
    entry.duration = entry.bytes == p.size ? p.duration : durationOf(entry.bytes);
    if (p.timeStamp != kNoTime) {
      if (!shifted_) {
        // A stamp of 1000 whose dropped part lasts 400, with startTime_ 0, gives a shift of -1400;
        // a next sample stamped 2000 is logged at 600.
        shift_ = startTime_ - (p.timeStamp + durationOf(from - p.at));
        shifted_ = true;
        entry.timeStamp = startTime_;
      } else {
        entry.timeStamp = p.timeStamp + shift_;
      }
    }
    onLog_(entry);
  }
}

std::int32_t TrimmedOutput::durationOf(std::uint64_t bytes) const {
  return pcmDuration(bytes, bytesPerSecond_);
}

}  // namespace host
