// SPDX-License-Identifier: GPL-2.0-or-later
// What a stream's frame chain tells without decoding: how long the output of a decode with
// given options is, and the damage that shows in the chain itself.
#ifndef MPADEC_HOST_CHAIN_SUMMARY_H
#define MPADEC_HOST_CHAIN_SUMMARY_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "files/frame_chain.h"
#include "files/input_file.h"
#include "session/damage.h"
#include "session/probe.h"
#include "session/stream_plan.h"

namespace host {

struct ChainSummary {
  bool walked = false;      // false: no frame chain (no two frame headers in a row)
  std::int64_t frames = 0;  // frames in the chain, an information frame included
  // Samples per channel that a decode with the request's options writes, when the stream
  // decodes as its chain says (every frame of a sound stream does).
  std::int64_t samples = 0;
  std::size_t framesWithoutMainData = 0;  // see framesWithoutMainData()
  std::vector<DamageEvent> damage;        // chainDamage(), placed
};

// Samples per channel that frames [0, chain.frames.size()) give, trimmed by `whole` and cut to
// the request's range.
std::int64_t chainOutputSamples(const FrameChain& chain, const TrimPlan& whole,
                                const AudioRequest& request);

// Summarises the plan's chain for a decode of its request.
ChainSummary summarizeChain(const StreamPlan& plan);
// The same with the plan of `request` made first (planStream).
ChainSummary summarizeChain(const ProbeResult& probe, InputFile& file, const AudioRequest& request);

}  // namespace host

#endif  // MPADEC_HOST_CHAIN_SUMMARY_H
