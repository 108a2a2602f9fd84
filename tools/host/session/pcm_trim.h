// SPDX-License-Identifier: GPL-2.0-or-later
// Trimming the decoded PCM to the audio the encoder was given, and to a range of it. The
// information frame in front of a layer III stream decodes to one frame of silence that is no
// part of the audio; a LAME tag also tells how many samples the encoder put in front (its
// delay) and added at the end (padding). The decoder's output lags by kDecoderDelay samples on
// top, so gapless playback drops delay + 529 samples at the start and padding - 529 at the end:
// what remains has the source's length and lines up with it sample for sample. A range (a seek,
// an end) drops more at the start and keeps only so many bytes.
#ifndef MPADEC_HOST_PCM_TRIM_H
#define MPADEC_HOST_PCM_TRIM_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "files/plugin_values.h"
#include "session/probe.h"

namespace host {

struct TrimPlan {
  std::uint64_t startBytes = 0;   // PCM bytes dropped at the start
  std::uint64_t endBytes = 0;     // PCM bytes dropped at the end
  std::int64_t startSamples = 0;  // the same in samples per channel
  std::int64_t endSamples = 0;
  std::int64_t keepBytes = -1;  // most bytes passed on after the start; -1: no limit
};

// What to drop from the PCM of `probe`'s stream when all of it is decoded. `gapless` applies a
// LAME tag's delay and padding.
TrimPlan planTrim(const ProbeResult& probe, bool gapless);

// Applies a plan to PCM handed over in pieces: drops the first startBytes, passes on at most
// keepBytes of what follows, and holds back the last endBytes of the stream until it is clear
// they are the end (they are dropped when the stream ends). Only what is held back is copied.
class PcmTrimmer {
 public:
  // Takes `size` bytes at `data`. With `more`, they are the first part of what one add passes
  // on, and the rest follows in the next call, before which they stay valid.
  using Sink = std::function<void(const std::uint8_t* data, std::size_t size, bool more)>;
  explicit PcmTrimmer(const TrimPlan& plan) : plan_(plan) {}

  // Passes on whatever of `data` is known not to be trimmed: at most one piece, in one or
  // two parts (the bytes held back before, then the start of `data`).
  void add(const std::uint8_t* data, std::size_t size, const Sink& sink);

  // Bytes added so far, and bytes passed on so far.
  std::uint64_t added() const { return added_; }
  std::uint64_t passed() const { return passed_; }

 private:
  TrimPlan plan_;
  std::uint64_t added_ = 0;
  std::uint64_t passed_ = 0;
  std::vector<std::uint8_t> held_;
  std::uint64_t heldAt_ = 0;  // position of held_[0] among all bytes added
};

// A piece of the trimmed PCM, in the format of the output sample it came from. A piece with
// `continues` is the first part of one: the rest is the next piece, and its bytes stay valid
// until that has been handled. (What counts pieces, such as a sum of their durations, counts
// the two as one.)
struct PcmPiece {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
  bool continues = false;
};

// One line of the sample log: an output sample as far as it reaches the output.
struct LogEntry {
  std::int64_t timeStamp = kNoTime;
  std::int32_t duration = 0;
  std::uint32_t bytes = 0;
};

// The decoder's output samples, in order, trimmed by a plan. Each output sample of which bytes
// are kept gives one log entry with the kept bytes and their duration (the decoder's own for a
// whole sample, else computed as the decoder computes it). Time stamps are the decoder's,
// moved by one amount so that the first kept byte lies at `startTime`; without time stamps
// they stay "no time".
class TrimmedOutput {
 public:
  using PieceHandler = std::function<void(const PcmPiece&)>;
  using LogHandler = std::function<void(const LogEntry&)>;
  TrimmedOutput(const TrimPlan& plan, std::uint32_t bytesPerSecond, std::int64_t startTime,
                PieceHandler onPiece, LogHandler onLog);

  void add(const OutputSample& sample);
  // The stream has ended: the held-back end is dropped and the last log entries go out.
  void finish();
  // Bytes added so far, and bytes passed on so far.
  std::uint64_t added() const { return trimmer_.added(); }
  std::uint64_t passed() const { return trimmer_.passed(); }

 private:
  struct Pending {
    std::uint64_t at;  // position of its first byte among all bytes added
    std::uint32_t size;
    std::int64_t timeStamp;
    std::int32_t duration;
  };
  void emitLog(std::uint64_t decidedEnd, std::uint64_t keptEnd);
  std::int32_t durationOf(std::uint64_t bytes) const;

  TrimPlan plan_;
  PcmTrimmer trimmer_;
  std::uint32_t bytesPerSecond_;
  std::int64_t startTime_;
  PieceHandler onPiece_;
  LogHandler onLog_;
  std::deque<Pending> pending_;
  bool shifted_ = false;
  std::int64_t shift_ = 0;
};

}  // namespace host

#endif  // MPADEC_HOST_PCM_TRIM_H
