// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding the segments of a stream (see seek.h) on several decoder instances in parallel
// threads, and handing their output on in order as long as each is known to be the whole
// decode's; else falling back to one instance from the stream's first byte.
#ifndef MPADEC_HOST_PARALLEL_DECODE_H
#define MPADEC_HOST_PARALLEL_DECODE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "files/frame_chain.h"
#include "files/input_file.h"
#include "session/decode_session.h"
#include "session/probe.h"
#include "session/seek.h"
#include "session/worker_pool.h"

namespace host {

// What the parallel decode works on. The references must outlive the decode.
struct ParallelJob {
  const ProbeResult& probe;
  InputFile& file;
  const FrameChain& chain;
  const std::vector<Segment>& segments;
  std::int64_t begin = 0;  // the stream
  std::int64_t end = 0;
  const DecodeOptions& options;
  std::function<std::int64_t(std::int64_t)> timeOf;  // media time of an offset, or null
  // Most threads at work on the segments. Without `helpers` that many start at once; with
  // them one starts, and another each time the pool has an idle worker to give.
  std::size_t jobs = 1;
  WorkerPool* helpers = nullptr;
};

// Decodes the segments on the job's threads, each on its own decoder instance, and hands their
// outputs to `onOutput` in order on the calling thread, as long as each is known to be the
// whole decode's (see seek.h): the first segment is pushed as the whole decode is; a later one
// starts in the whole decode's state when the segment before it was handed on and its own
// preroll decoded every frame the chain says it can; each is handed on when it decoded every
// frame it keeps, so that it ends just before the next one's first. At the first segment that
// fails, the threads stop and one instance decodes the stream from its first byte, its output
// handed on from where the segments' ended. At most 2 x jobs segments are decoded ahead of the
// one being handed on, which bounds the memory. `stop` ends the decode early (the output has
// all it needs). Throws what a decoder instance throws, once every thread has stopped.
DecodeStats decodeInParallel(const ParallelJob& job, const OutputHandler& onOutput,
                             const ProgressHandler& onProgress, const StopCheck& stop);

}  // namespace host

#endif  // MPADEC_HOST_PARALLEL_DECODE_H
