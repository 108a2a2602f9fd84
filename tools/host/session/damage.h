// SPDX-License-Identifier: GPL-2.0-or-later
// Damage: where a stream, or its decode, is not what its frame chain says it should be. The
// chain tells without decoding where bytes that are no frame lie between the frames, whether
// the stream ends inside a frame and how many frames there are; a decode is watched against the
// chain's prediction of how much PCM it hands out after each push, which a frame that libmad
// rejects (a CRC error, damaged audio data, main data that the bit reservoir does not hold) or
// junk that it takes for a frame makes come out short or long. The first frames of a layer III
// stream whose main data begins before the stream are not damage: the chain predicts that they
// give no PCM, as a stream cut out of another at a frame boundary starts.
#ifndef MPADEC_HOST_DAMAGE_H
#define MPADEC_HOST_DAMAGE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "files/frame_chain.h"
#include "files/info_frame.h"

namespace host {

enum class DamageKind {
  kJunk,         // bytes that are no frame of the stream, in front of or between frames
  kTrailing,     // bytes that are no frame behind the last frame
  kCutFrame,     // the stream ends inside a frame: the file may be truncated
  kFrameCount,   // the information frame counts other frames than the stream holds
  kLostPcm,      // the decode handed out less PCM than the chain's frames hold
  kExtraPcm,     // ... more PCM than they hold (junk decoded as frames)
  kReplacedPcm,  // ... the right amount, but not only from the chain's frames
  kMore          // more findings than a list keeps (kMaxDamageEvents); always the last
};

// Findings kept of each kind of look (the chain, one decoder instance): what any input can make
// the host hold stays bounded.
constexpr std::size_t kMaxDamageEvents = 10000;

struct DamageEvent {
  DamageKind kind = DamageKind::kJunk;
  // Where it lies among the PCM bytes of the whole decode, before any trimming, as the chain
  // predicts it; for the decode's findings the span of frames it lies in.
  std::int64_t pcmFrom = 0;
  std::int64_t pcmTo = 0;
  std::int64_t offset = 0;    // file offset: of the junk, the cut frame, the first frame concerned
  std::int64_t bytes = 0;     // junk and trailing bytes; PCM bytes lost (kLostPcm) or added
  std::int64_t expected = 0;  // kFrameCount: the information frame's count; else 0
  std::int64_t found = 0;     // kFrameCount: the audio frames in the chain; else 0
  // Set by placeDamage: pcmFrom and pcmTo in seconds on the output's timeline (that of the
  // whole decode, trimmed; 0 for what lies in front of it), and for the decode's findings the
  // samples per channel lost or added, and as frames when they are whole frames (else -1).
  double fromSeconds = 0;
  double toSeconds = 0;
  std::int64_t samples = 0;
  std::int64_t frames = -1;
  double pcmSeconds = 0;  // the samples lost or added, in seconds
};

// What the chain of the stream in bytes [begin, end) shows without decoding, in stream order.
// `info` is the information frame at the stream's start (the chain's first frame then), if any.
std::vector<DamageEvent> chainDamage(const FrameChain& chain, std::int64_t begin, std::int64_t end,
                                     const std::optional<InfoFrame>& info);

// The same as the chain grows, a frame at a time (a stream's chain keeps only its last
// frames): add each frame as it is appended, then take the findings once the chain has ended.
class ChainDamage {
 public:
  explicit ChainDamage(std::int64_t begin) : begin_(begin) {}
  void add(const ChainFrame& frame);
  // The chain has ended, at `chain`'s cut frame if any, in a stream that ends at `end`.
  std::vector<DamageEvent> finish(const FrameChain& chain, std::int64_t end,
                                  const std::optional<InfoFrame>& info);
  // Whether any finding has been made so far.
  bool any() const { return !found_.empty(); }

 private:
  void junk(DamageKind kind, std::int64_t from, std::int64_t to, std::int64_t pcm);

  std::int64_t begin_;
  std::size_t frames_ = 0;
  std::int64_t firstOffset_ = 0;
  std::int64_t chainEnd_ = 0;
  std::int64_t pcm_ = 0;  // PCM of the frames so far
  std::vector<DamageEvent> found_;
  bool capped_ = false;
};

// Fills in the times and sizes of `events` for a stream of `channels` channels at
// `sampleRate`, whose whole decode drops the first `trimStart` and the last `trimEnd` bytes of
// its PCM: the times lie within what is left.
void placeDamage(std::vector<DamageEvent>& events, const FrameChain& chain, std::uint64_t trimStart,
                 std::uint64_t trimEnd, std::uint32_t channels, std::uint32_t sampleRate);

// Frames at the start of a layer III chain that give no PCM because their main data begins
// before the stream's first frame.
std::size_t framesWithoutMainData(const FrameChain& chain);

// Watches one decoder instance that decodes frames [first, last) of `chain` and hands out
// their PCM: after each push (and the Decode calls that drain it) the PCM handed out so far
// must be that of the frames that the pushed bytes let libmad decode, each frame once the
// frame and 8 bytes behind it are pushed. Where it is not, the pushes that differ, joined when
// they follow each other, give one finding each. Costs a few comparisons a push.
class DecodeWatch {
 public:
  // `last` may lie beyond the chain's end: a chain that grows (a stream's) is watched up to
  // its frames as they are appended.
  DecodeWatch(const FrameChain& chain, std::size_t first, std::size_t last);

  // PCM bytes handed out.
  void output(std::uint32_t bytes) { handed_ += bytes; }
  // Every byte of the file before `through` is pushed and the decoder drained.
  void pushed(std::int64_t through);
  // The stream's end: the trailing zero bytes let libmad decode every frame.
  void finish();
  const std::vector<DamageEvent>& findings() const { return findings_; }
  // The first frame not yet expected out: the chain's frames before it are no longer needed.
  std::size_t nextFrame() const { return next_; }

 private:
  std::size_t last() const;
  void compare(std::size_t from);
  void close();

  const FrameChain& chain_;
  std::size_t next_;  // first frame not yet expected out
  std::size_t last_;
  std::int64_t expected_ = 0;  // PCM bytes expected so far
  std::int64_t handed_ = 0;
  std::int64_t gap_ = 0;  // expected_ - handed_ after the last push
  // The open finding: the pushes since the first that differed, while each one differs.
  bool open_ = false;
  std::int64_t openFromPcm_ = 0;
  std::int64_t openFromOffset_ = 0;
  std::int64_t openToPcm_ = 0;
  std::int64_t openGap_ = 0;  // gap_ before it
  bool openLost_ = false;
  bool openAdded_ = false;
  std::vector<DamageEvent> findings_;
  bool capped_ = false;
};

// The findings in stream order, joined with those of the chain.
std::vector<DamageEvent> mergeDamage(std::vector<DamageEvent> a, const std::vector<DamageEvent>& b);

}  // namespace host

#endif  // MPADEC_HOST_DAMAGE_H
