// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/damage.h"

#include <algorithm>

#include "files/pcm_units.h"
#include "session/decode_session.h"

namespace host {
namespace {

// PCM position of frame `i` (an index among all the chain's frames) among the whole decode's;
// the chain's end for i past its last frame.
std::int64_t pcmAt(const FrameChain& chain, std::size_t i) {
  // An index below chain.first wraps to a huge unsigned value here, so it gets the chain's end
  // like one past the last frame, instead of reading in front of the vector.
  return i - chain.first < chain.frames.size() ? chain.frames[i - chain.first].pcmStart
                                               : chain.pcmBytes;
}

std::int64_t offsetAt(const FrameChain& chain, std::size_t i) {
  if (i - chain.first < chain.frames.size()) return chain.frames[i - chain.first].offset;
  return chain.frames.empty() ? 0 : chain.endOf(chain.frames.size() - 1);
}

}  // namespace

// Records bytes [from, to) with an empty PCM span, as they hold none of the chain's PCM. Once
// kMaxDamageEvents are kept it drops the finding and sets capped_, which finish() turns into one
// kMore.
void ChainDamage::junk(DamageKind kind, std::int64_t from, std::int64_t to, std::int64_t pcm) {
  if (found_.size() >= kMaxDamageEvents) {
    capped_ = true;
    return;
  }
  DamageEvent e;
  e.kind = kind;
  e.offset = from;
  e.bytes = to - from;
  e.pcmFrom = pcm;
  e.pcmTo = pcm;
  found_.push_back(e);
}

// Frames must come in file order, because a gap is found by comparing each offset with the end of
// the frame before. With begin 0, a 417-byte frame at 100 and the next frame at 600, the junk is
// [0, 100) at PCM 0 and [517, 600) behind the first frame's PCM.
void ChainDamage::add(const ChainFrame& frame) {
  if (frames_ == 0) {
    firstOffset_ = frame.offset;
    if (frame.offset > begin_) junk(DamageKind::kJunk, begin_, frame.offset, 0);
  } else if (frame.offset > chainEnd_) {
    junk(DamageKind::kJunk, chainEnd_, frame.offset, pcm_);
  }
  ++frames_;
  chainEnd_ = frame.offset + frame.bytes;
  pcm_ += frame.pcmBytes;
}

// Call this once, after the last add(): it moves the findings out of the object.
std::vector<DamageEvent> ChainDamage::finish(const FrameChain& chain, std::int64_t end,
                                             const std::optional<InfoFrame>& info) {
  if (frames_ == 0) return {};
  // With a cut frame, the bytes between the last whole frame and the cut one are junk and the rest
  // is the cut frame; without one, the whole rest is trailing.
  if (chain.cutFrame >= 0) {
    if (chain.cutFrame > chainEnd_) junk(DamageKind::kJunk, chainEnd_, chain.cutFrame, pcm_);
    junk(DamageKind::kCutFrame, chain.cutFrame, end, pcm_);
  } else if (chainEnd_ < end) {
    junk(DamageKind::kTrailing, chainEnd_, end, pcm_);
  }
  // The information frame is the chain's first frame only if the chain starts right at begin_. Its
  // count leaves itself out, hence the minus one: 101 frames in the chain match a count of 100.
  if (info && info->frames && firstOffset_ == begin_) {
    const auto audioFrames = static_cast<std::int64_t>(frames_) - 1;
    if (static_cast<std::int64_t>(*info->frames) != audioFrames) {
      DamageEvent e;
      e.kind = DamageKind::kFrameCount;
      e.offset = chainEnd_;
      e.pcmFrom = pcm_;
      e.pcmTo = pcm_;
      e.expected = *info->frames;
      e.found = audioFrames;
      // Appended directly and not through junk(), so a full list does not swallow it.
      found_.push_back(e);
    }
  }
  if (capped_) {
    DamageEvent e;
    e.kind = DamageKind::kMore;
    e.offset = chainEnd_;
    e.pcmFrom = pcm_;
    e.pcmTo = pcm_;
    found_.push_back(e);
  }
  return std::move(found_);
}

std::vector<DamageEvent> chainDamage(const FrameChain& chain, std::int64_t begin, std::int64_t end,
                                     const std::optional<InfoFrame>& info) {
  ChainDamage damage(begin);
  for (const ChainFrame& frame : chain.frames) damage.add(frame);
  return damage.finish(chain, end, info);
}

void placeDamage(std::vector<DamageEvent>& events, const FrameChain& chain, std::uint64_t trimStart,
                 std::uint64_t trimEnd, std::uint32_t channels, std::uint32_t sampleRate) {
  const std::int64_t sampleBytes = pcmFrameBytes(channels);
  // Both values are divisors below; when either is 0 the events keep their default times and
  // sizes.
  if (sampleBytes == 0 || sampleRate == 0) return;
  const auto head = static_cast<std::int64_t>(trimStart);
  const std::int64_t audio =
      std::max<std::int64_t>(chain.pcmBytes - head - static_cast<std::int64_t>(trimEnd), 0);
  const auto seconds = [&](std::int64_t pcm) {
    // Positions in the trimmed head become 0 and those in the trimmed tail the end of the audio.
    // With 4 bytes per sample of all channels, 44100 Hz and a head of 4000 bytes, PCM byte 180400
    // gives 176400 / 4 = 44100 samples, or 1 second.
    const std::int64_t out = std::clamp<std::int64_t>(pcm - head, 0, audio);
    return static_cast<double>(out / sampleBytes) / sampleRate;
  };

  for (DamageEvent& e : events) {
    e.fromSeconds = seconds(e.pcmFrom);
    e.toSeconds = seconds(e.pcmTo);
    if (e.kind == DamageKind::kLostPcm || e.kind == DamageKind::kExtraPcm) {
      e.samples = e.bytes / sampleBytes;
      e.pcmSeconds = static_cast<double>(e.samples) / sampleRate;
      // At 4 bytes per sample and 1152 samples per frame, 9216 bytes are 2304 samples and so 2
      // frames; 9000 bytes are 2250 samples, no whole number of frames, and give -1.
      const bool whole = chain.samplesPerFrame > 0 && e.bytes % sampleBytes == 0 &&
                         e.samples % chain.samplesPerFrame == 0;
      e.frames = whole ? e.samples / chain.samplesPerFrame : -1;
    }
  }
}

std::size_t framesWithoutMainData(const FrameChain& chain) {
  std::size_t n = 0;
  while (n < chain.frames.size() && chain.frames[n].pcmBytes == 0) ++n;
  return n;
}

// Holds the chain by reference, so the chain must outlive the watch; frames appended to it later
// are seen.
DecodeWatch::DecodeWatch(const FrameChain& chain, std::size_t first, std::size_t last)
    : chain_(chain), next_(first), last_(last) {}

std::size_t DecodeWatch::last() const {
  return std::min(last_, chain_.first + chain_.frames.size());
}

void DecodeWatch::pushed(std::int64_t through) {
  if (chain_.frames.empty()) return;  // nothing to go by
  const std::size_t from = next_;
  // libmad decodes a frame once the frame and the 8 bytes behind it are there.
  const std::size_t last = this->last();
  // A 417-byte frame at offset 1000 is expected once `through` reaches 1425. The chain must still
  // keep the frame at next_, since next_ - chain_.first indexes it directly.
  while (next_ < last && chain_.frames[next_ - chain_.first].offset +
                                 chain_.frames[next_ - chain_.first].bytes +
                                 static_cast<std::int64_t>(kTrailingZeroBytes) <=
                             through) {
    expected_ += chain_.frames[next_ - chain_.first].pcmBytes;
    ++next_;
  }
  compare(from);
}

void DecodeWatch::finish() {
  if (chain_.frames.empty()) return;
  const std::size_t from = next_;
  const std::size_t last = this->last();
  for (; next_ < last; ++next_) expected_ += chain_.frames[next_ - chain_.first].pcmBytes;
  compare(from);
  // No later push can end a finding that is still open, so it is closed here, before capped_ is
  // read.
  close();
  if (capped_) {
    DamageEvent e;
    e.kind = DamageKind::kMore;
    e.pcmFrom = e.pcmTo = pcmAt(chain_, last);
    e.offset = offsetAt(chain_, last);
    findings_.push_back(e);
  }
}

void DecodeWatch::compare(std::size_t from) {
  // The gap is compared with the one after the last push, not with 0, so a loss is reported once:
  // if 4608 bytes go missing, the gap rises to 4608 and the next push that leaves it there closes
  // the finding.
  const std::int64_t gap = expected_ - handed_;
  if (gap == gap_) {
    close();
    return;
  }
  if (!open_) {
    open_ = true;
    openFromPcm_ = pcmAt(chain_, from);
    openFromOffset_ = offsetAt(chain_, from);
    openGap_ = gap_;
    openLost_ = false;
    openAdded_ = false;
  }
  openToPcm_ = pcmAt(chain_, next_);
  (gap > gap_ ? openLost_ : openAdded_) = true;
  gap_ = gap;
}

void DecodeWatch::close() {
  if (!open_) return;
  open_ = false;
  if (findings_.size() >= kMaxDamageEvents) {
    capped_ = true;
    return;
  }
  DamageEvent e;
  // Only the change over the whole finding decides its kind: a gap that goes from 0 to 4608 and
  // back to 0 on the next push nets 0 and becomes kReplacedPcm.
  const std::int64_t net = gap_ - openGap_;
  e.kind = net > 0   ? DamageKind::kLostPcm
           : net < 0 ? DamageKind::kExtraPcm
                     : DamageKind::kReplacedPcm;
  e.bytes = net < 0 ? -net : net;
  e.pcmFrom = openFromPcm_;
  e.pcmTo = std::max(openToPcm_, e.pcmFrom);
  e.offset = openFromOffset_;
  findings_.push_back(e);
}

std::vector<DamageEvent> mergeDamage(std::vector<DamageEvent> a,
                                     const std::vector<DamageEvent>& b) {
  a.insert(a.end(), b.begin(), b.end());
  std::stable_sort(a.begin(), a.end(), [](const DamageEvent& x, const DamageEvent& y) {
    const bool xMore = x.kind == DamageKind::kMore;
    const bool yMore = y.kind == DamageKind::kMore;
    // Sorts kMore behind everything else whatever its position, which the trimming of duplicate
    // notes below relies on.
    if (xMore != yMore) return yMore;
    return x.pcmFrom != y.pcmFrom ? x.pcmFrom < y.pcmFrom : x.offset < y.offset;
  });
  // One note that the lists stop is enough; the joined list is bounded too.
  while (a.size() >= 2 && a[a.size() - 2].kind == DamageKind::kMore) a.pop_back();
  if (a.size() > 2 * kMaxDamageEvents) {
    // The closing note takes its position from the last entry, so it must be copied before
    // resize() drops that entry.
    DamageEvent more = a.back();
    more.kind = DamageKind::kMore;
    a.resize(2 * kMaxDamageEvents);
    a.push_back(more);
  }
  return a;
}

}  // namespace host
