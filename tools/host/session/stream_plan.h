// SPDX-License-Identifier: GPL-2.0-or-later
// One file's plan, worked out once before anything is decoded and handed down: where the
// stream lies (the probe's layout), its frame chain and the damage the chain shows, what
// trimming drops, the range asked for, and whether the pushed chunks carry media times. The
// decode (pipeline.h), the chain's summary (chain_summary.h) and the reports read it; none of
// them walks the chain, plans the trim or chooses the time stamps again.
#ifndef MPADEC_HOST_STREAM_PLAN_H
#define MPADEC_HOST_STREAM_PLAN_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "files/frame_chain.h"
#include "files/input_file.h"
#include "session/damage.h"
#include "session/decode_session.h"
#include "session/pcm_trim.h"
#include "session/probe.h"
#include "session/timeline.h"
#include "session/worker_pool.h"

namespace host {

struct AudioRequest {
  DecodeOptions decode;
  bool gapless = true;           // drop a LAME tag's encoder delay and padding
  std::int64_t start = kNoTime;  // 100-ns units; kNoTime or 0: from the start
  std::int64_t end = kNoTime;    // 100-ns units, exclusive; kNoTime: to the end
  std::size_t jobs = 1;          // decoder instances working in parallel
  // Damage that the frame chain shows in the range ends the decode before it starts: the
  // result then carries the damage and no PCM.
  bool strict = false;
  // Frames per parallel segment; 0: the plan's own (see seek.h). Tests cut a short stream
  // into many segments with a few.
  std::size_t segmentFrames = 0;
  // Workers of a batch to share: with them, the decode starts on one instance and takes the
  // idle ones for more segments, up to `jobs` (see parallel_decode.h).
  WorkerPool* helpers = nullptr;
  // The jobs the segments are cut for (see planSegments); 0: `jobs`. A batch whose files keep
  // its workers busy cuts few, long segments (little preroll), yet enough for its end.
  std::size_t plannedJobs = 0;
};

struct StreamPlan {
  ProbeResult probe;
  AudioRequest request;
  // The stream: bytes [begin, end) of the file.
  std::int64_t begin = 0;
  std::int64_t end = 0;
  // The frame chain, walked once; empty when none is found, and for a stream read as it
  // arrives, whose decode walks the chain as the bytes come.
  // A chain that meets frames of another format (FrameChain::formatChange) ends there, and so
  // does the plan's stream.
  FrameChain chain;
  std::vector<DamageEvent> shownByChain;  // what the chain shows (chainDamage()), not placed
  TrimPlan whole;                         // what trimming drops from the whole decode
  TrimPlan trim;  // the same with the range: the start and the end asked for cut too
  // The range, as samples per channel and as bytes of the trimmed decode's PCM.
  bool seeking = false;  // a start behind the first sample
  bool ending = false;   // an end
  std::int64_t startSample = 0;
  std::int64_t endSample = -1;  // -1: none
  std::int64_t startByte = 0;
  std::int64_t endByte = -1;  // -1: none
  // The chunks' media times: set when the request asks for them and the stream tells them.
  std::optional<Timeline> timeline;
  bool timeStampsDropped = false;  // media times asked for, but the bit rate is unknown

  // The media time of a file offset, for the pushed chunks; null without a timeline. It reads
  // the plan, which must outlive it.
  std::function<std::int64_t(std::int64_t)> timeOf() const;
};

// The plan of a decode of `request` of `probe`'s stream in `file`. Walks the frame chain of a
// file (not of a stream read as it arrives).
StreamPlan planStream(const ProbeResult& probe, InputFile& file, const AudioRequest& request);

}  // namespace host

#endif  // MPADEC_HOST_STREAM_PLAN_H
