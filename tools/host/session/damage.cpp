// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/damage.h"

#include <algorithm>

#include "files/pcm_units.h"
#include "session/decode_session.h"

namespace host {
namespace {

// PCM position of frame `i` among the whole decode's; the chain's end for i == frames.size().
std::int64_t pcmAt(const FrameChain& chain, std::size_t i) {
  return i < chain.frames.size() ? chain.frames[i].pcmStart : chain.pcmBytes;
}

std::int64_t offsetAt(const FrameChain& chain, std::size_t i) {
  // An index past the last frame means the byte behind the chain, so a finding at the very end
  // still has an offset.
  if (i < chain.frames.size()) return chain.frames[i].offset;
  return chain.frames.empty() ? 0 : chain.endOf(chain.frames.size() - 1);
}

}  // namespace

// Goes through the chain front to back, so junk is found in stream order. The frame count and
// kMore events are added after it and bypass the limit, so the list holds at most kMaxDamageEvents
// + 2 entries.
std::vector<DamageEvent> chainDamage(const FrameChain& chain, std::int64_t begin, std::int64_t end,
                                     const std::optional<InfoFrame>& info) {
  std::vector<DamageEvent> found;
  if (chain.frames.empty()) return found;
  bool capped = false;
  auto junk = [&](DamageKind kind, std::int64_t from, std::int64_t to, std::int64_t pcm) {
    if (found.size() >= kMaxDamageEvents) {
      capped = true;
      return;
    }
    DamageEvent e;
    e.kind = kind;
    e.offset = from;
    e.bytes = to - from;
    // Junk is predicted to give no PCM, so both ends are the same point: where the next frame's
    // PCM would start.
    e.pcmFrom = pcm;
    e.pcmTo = pcm;
    found.push_back(e);
  };
  if (chain.frames.front().offset > begin) {
    junk(DamageKind::kJunk, begin, chain.frames.front().offset, 0);
  }
  for (std::size_t i = 0; i + 1 < chain.frames.size(); ++i) {
    const std::int64_t next = chain.frames[i + 1].offset;
    // If frame i ends at byte 1417 and the next starts at 1500, this reports 83 bytes from 1417.
    if (next > chain.endOf(i)) junk(DamageKind::kJunk, chain.endOf(i), next, pcmAt(chain, i + 1));
  }
  const std::int64_t chainEnd = chain.endOf(chain.frames.size() - 1);
  // A negative cutFrame means that no frame is cut. Otherwise the bytes up to its header are junk
  // and the rest, to the stream's end, belongs to it, so nothing is reported as trailing.
  if (chain.cutFrame >= 0) {
    if (chain.cutFrame > chainEnd) {
      junk(DamageKind::kJunk, chainEnd, chain.cutFrame, chain.pcmBytes);
    }
    junk(DamageKind::kCutFrame, chain.cutFrame, end, chain.pcmBytes);
  } else if (chainEnd < end) {
    junk(DamageKind::kTrailing, chainEnd, end, chain.pcmBytes);
  }
  // The count is compared only when the chain starts at the stream's first byte, because the first
  // frame is then taken as the information frame and left out: 100 chain frames are 99 audio
  // frames.
  if (info && info->frames && chain.frames.front().offset == begin) {
    const auto audioFrames = static_cast<std::int64_t>(chain.frames.size()) - 1;
    if (static_cast<std::int64_t>(*info->frames) != audioFrames) {
      DamageEvent e;
      e.kind = DamageKind::kFrameCount;
      e.offset = chainEnd;
      e.pcmFrom = chain.pcmBytes;
      e.pcmTo = chain.pcmBytes;
      e.expected = *info->frames;
      e.found = audioFrames;
      found.push_back(e);
    }
  }
  if (capped) {
    DamageEvent e;
    e.kind = DamageKind::kMore;
    e.offset = chainEnd;
    e.pcmFrom = chain.pcmBytes;
    e.pcmTo = chain.pcmBytes;
    found.push_back(e);
  }
  return found;
}

void placeDamage(std::vector<DamageEvent>& events, const FrameChain& chain, std::uint64_t trimStart,
                 std::uint64_t trimEnd, std::uint32_t channels, std::uint32_t sampleRate) {
  const std::int64_t sampleBytes = pcmFrameBytes(channels);
  // Both values are divisors below. Without them the events keep their default times and sizes.
  if (sampleBytes == 0 || sampleRate == 0) return;
  const auto head = static_cast<std::int64_t>(trimStart);
  const std::int64_t audio =
      std::max<std::int64_t>(chain.pcmBytes - head - static_cast<std::int64_t>(trimEnd), 0);
  const auto seconds = [&](std::int64_t pcm) {
    // Positions in the trimmed head become 0 and those in the trimmed tail the output's end. With
    // 4 bytes per sample of all channels, a head of 4000 bytes and 44100 Hz, PCM byte 180400 is
    // sample 44100, so 1.0 second.
    const std::int64_t out = std::clamp<std::int64_t>(pcm - head, 0, audio);
    return static_cast<double>(out / sampleBytes) / sampleRate;
  };

  for (DamageEvent& e : events) {
    e.fromSeconds = seconds(e.pcmFrom);
    e.toSeconds = seconds(e.pcmTo);
    if (e.kind == DamageKind::kLostPcm || e.kind == DamageKind::kExtraPcm) {
      e.samples = e.bytes / sampleBytes;
      e.pcmSeconds = static_cast<double>(e.samples) / sampleRate;
      const bool whole = chain.samplesPerFrame > 0 && e.bytes % sampleBytes == 0 &&
                         e.samples % chain.samplesPerFrame == 0;
      // At 4 bytes and 1152 samples per frame, 9216 bytes are 2304 samples, so 2 frames; 9218
      // bytes are no whole number of samples and give -1.
      e.frames = whole ? e.samples / chain.samplesPerFrame : -1;
    }
  }
}

// Counts only the leading run; a frame without PCM behind the first sounding one does not add to
// it.
std::size_t framesWithoutMainData(const FrameChain& chain) {
  std::size_t n = 0;
  while (n < chain.frames.size() && chain.frames[n].pcmBytes == 0) ++n;
  return n;
}

// The watch keeps a reference, so the chain must outlive it. Clamping `last` keeps every index
// below last_ inside the chain.
DecodeWatch::DecodeWatch(const FrameChain& chain, std::size_t first, std::size_t last)
    : chain_(chain), next_(first), last_(std::min(last, chain.frames.size())) {}

void DecodeWatch::pushed(std::int64_t through) {
  if (chain_.frames.empty()) return;  // nothing to go by
  // Frames released by this push start here, so a difference that shows now is placed from this
  // frame on.
  const std::size_t from = next_;
  // libmad decodes a frame once the frame and the 8 bytes behind it are there.
  while (next_ < last_ &&
         chain_.endOf(next_) + static_cast<std::int64_t>(kTrailingZeroBytes) <= through) {
    expected_ += chain_.frames[next_].pcmBytes;
    ++next_;
  }
  compare(from);
}

void DecodeWatch::finish() {
  if (chain_.frames.empty()) return;
  const std::size_t from = next_;
  // No further bytes will come, so the frames still held back are all expected now. The output of
  // the decoder's last drain must have been reported through output() before this.
  for (; next_ < last_; ++next_) expected_ += chain_.frames[next_].pcmBytes;
  compare(from);
  close();
  if (capped_) {
    DamageEvent e;
    e.kind = DamageKind::kMore;
    e.pcmFrom = e.pcmTo = pcmAt(chain_, last_);
    e.offset = offsetAt(chain_, last_);
    findings_.push_back(e);
  }
}

// Compares the gap with the one after the previous push, not with zero, so a loss is found once.
// If a frame of 4608 bytes is lost, the gap rises to 4608 and opens a finding; when the next push
// leaves it at 4608, the finding is closed.
void DecodeWatch::compare(std::size_t from) {
  const std::int64_t gap = expected_ - handed_;
  if (gap == gap_) {
    close();
    return;
  }
  if (!open_) {
    open_ = true;
    openFrom_ = from;
    openGap_ = gap_;
    openLost_ = false;
    openAdded_ = false;
  }
  openTo_ = next_;
  (gap > gap_ ? openLost_ : openAdded_) = true;
  gap_ = gap;
}

void DecodeWatch::close() {
  if (!open_) return;
  open_ = false;
  // gap_ has already moved on, so a finding dropped here does not show up again in later pushes.
  if (findings_.size() >= kMaxDamageEvents) {
    capped_ = true;
    return;
  }
  DamageEvent e;
  // Only the net change over the joined pushes decides the kind: 4608 bytes missing in one push
  // and 4608 too many in the next give 0, which is kReplacedPcm with no bytes.
  const std::int64_t net = gap_ - openGap_;
  e.kind = net > 0   ? DamageKind::kLostPcm
           : net < 0 ? DamageKind::kExtraPcm
                     : DamageKind::kReplacedPcm;
  e.bytes = net < 0 ? -net : net;
  e.pcmFrom = pcmAt(chain_, openFrom_);
  e.pcmTo = std::max(pcmAt(chain_, openTo_), e.pcmFrom);
  e.offset = offsetAt(chain_, openFrom_);
  findings_.push_back(e);
}

std::vector<DamageEvent> mergeDamage(std::vector<DamageEvent> a,
                                     const std::vector<DamageEvent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::stable_sort(a.begin(), a.end(), [](const DamageEvent& x, const DamageEvent& y) {
    const bool xMore = x.kind == DamageKind::kMore;
    const bool yMore = y.kind == DamageKind::kMore;
    // kMore sorts behind every other finding whatever its position, which the trimming below
    // relies on.
    if (xMore != yMore) return yMore;
    return x.pcmFrom != y.pcmFrom ? x.pcmFrom < y.pcmFrom : x.offset < y.offset;
  });
  // One note that the lists stop is enough; the joined list is bounded too.
  while (a.size() >= 2 && a[a.size() - 2].kind == DamageKind::kMore) a.pop_back();
  if (a.size() > 2 * kMaxDamageEvents) {
    // The last entry is copied before the resize drops it, so the closing note keeps a position in
    // the stream.
    DamageEvent more = a.back();
    more.kind = DamageKind::kMore;
    a.resize(2 * kMaxDamageEvents);
    a.push_back(more);
  }
  return a;
}

}  // namespace host
