// SPDX-License-Identifier: GPL-2.0-or-later
// Eight threads at once, each with its own decoder instance and its own ProbeContext over a
// different stream: every thread's detection, PCM, time stamps and durations must equal those
// of the same work done on one thread. Under ThreadSanitizer (the linux-tsan preset) this also
// shows that instances and contexts share no mutable state.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "plugin/decoder_info.h"
#include "test_data.h"

namespace {

using mpadec_test::Bytes;

// Also the number of streams: index i picks both a path and the chunk sizes in Work, so paths must
// hold at least this many entries.
constexpr int kThreads = 8;
constexpr int kRounds = 3;
// The first run is stored and the other three are compared with it, so each round makes 8 × 4 = 32
// calls to Work.
constexpr int kRepeats = 4;  // each thread repeats its work within a round

struct Output {
  std::int64_t timeStamp;
  std::int32_t duration;
  std::uint32_t sampleRate;
  std::uint32_t channels;
  bool operator==(const Output& o) const {
    return timeStamp == o.timeStamp && duration == o.duration && sampleRate == o.sampleRate &&
           channels == o.channels;
  }
};

struct Result {
  AudioFormat format;
  std::uint32_t bitRate = 0;
  char fourcc[4] = {0, 0, 0, 0};
  // Compared as well, so a detection that succeeds one chunk earlier or later counts as a
  // difference even when the format found is the same.
  int detectCalls = 0;
  std::vector<std::uint8_t> pcm;
  std::vector<Output> outputs;
  bool operator==(const Result& o) const {
    // memcmp sees every byte of the format, padding included, which is why Work zeroes it before
    // detection fills it in.
    return std::memcmp(&format, &o.format, sizeof format) == 0 && bitRate == o.bitRate &&
           std::memcmp(fourcc, o.fourcc, 4) == 0 && detectCalls == o.detectCalls && pcm == o.pcm &&
           outputs == o.outputs;
  }
};

// Detection over chunks with a ProbeContext, then a whole session stamped with media time.
// The chunk sizes depend on the stream's index only.
Result Work(const Bytes& stream, int index) {
  // Every thread reads this same row; the context and the decoder handle are local to each call.
  const DecoderInfo& row = GetDecoderInfoArray()[2];
  Result result;
  std::memset(&result.format, 0, sizeof result.format);
  ProbeContext context;
  std::memset(&context, 0, sizeof context);
  // Stream 0 is probed 3 bytes at a time and stream 7 in chunks of 3 + 7 * 5 = 38, so frame
  // headers may be split between calls.
  const std::size_t probeChunk = 3 + static_cast<std::size_t>(index) * 5;
  // A nonzero sample rate is the sign that detection has succeeded, so the format must start out
  // as zero.
  for (std::size_t pos = 0; pos < stream.size() && result.format.sampleRate == 0;
       pos += probeChunk) {
    InputSample sample;
    std::memset(&sample, 0, sizeof sample);
    sample.data = stream.data() + pos;
    sample.dataSize = static_cast<std::uint32_t>(std::min(probeChunk, stream.size() - pos));
    row.detectFormat(&sample, &context, &result.format, &result.bitRate, 0);
    ++result.detectCalls;
  }
  // Taken before the closing call below, which gets the same context and may change it.
  std::memcpy(result.fourcc, context.fourcc, 4);
  // State 2 with a null sample ends the probe: the damaged-input test makes the same call and then
  // requires context.accumulator to be null.
  context.state = 2;
  row.detectFormat(nullptr, &context, nullptr, nullptr, 0);

  StreamDescription description;
  std::memset(&description, 0, sizeof description);
  description.audioFormat = result.format;
  DecoderHandle handle = row.createDecoder(&description, 0);
  if (handle == nullptr) return result;
  // From 500 bytes for stream 0 to 500 + 7 * 700 = 5400 for stream 7.
  const std::size_t chunk = 500 + static_cast<std::size_t>(index) * 700;
  const Bytes guard(8, 0);
  for (std::size_t pos = 0; pos <= stream.size(); pos += chunk) {
    InputSample sample;
    std::memset(&sample, 0, sizeof sample);
    const bool last = pos >= stream.size();
    sample.data = last ? guard.data() : stream.data() + pos;
    sample.dataSize = static_cast<std::uint32_t>(last ? 8 : std::min(chunk, stream.size() - pos));
    // Even streams carry a stamp derived from the byte position, so stream 2, with chunks of 1900,
    // stamps its second chunk 1900000. Odd streams pass -1 on every push.
    sample.timeStamp = index % 2 == 0 ? static_cast<std::int64_t>(pos) * 1000 : -1;
    row.pushInput(handle, &sample);
    // Drains everything the last push made available before more input goes in. The contents are
    // copied at once, because decode hands back the same record each time, as the damaged-input
    // test asserts.
    while (const OutputSample* out = row.decode(handle)) {
      result.pcm.insert(result.pcm.end(), out->data, out->data + out->dataSize);
      result.outputs.push_back({out->timeStamp, out->duration, out->sampleRate, out->channels});
    }
    if (last) break;
  }
  row.destroyDecoder(handle);
  return result;
}

TEST(Concurrency, EightThreadsMatchOneThread) {
  const std::vector<std::string> paths = {
      mpadec_test::FixturePath("l3-44k-stereo.mp3"),
      mpadec_test::FixturePath("l3-8k-mono.mp3"),
      mpadec_test::FixturePath("l2-44k-stereo-twolame.mp2"),
      mpadec_test::ConformancePath("l1-fl1.bit"),
      mpadec_test::FixturePath("l3-44k-free.mp3"),
      mpadec_test::FixturePath("l2-22k-lsf-ffmpeg.mp2"),
      mpadec_test::FixturePath("l3-22k-joint.mp3"),
      mpadec_test::ConformancePath("ILL2_overalloc1.bit"),
  };
  std::vector<Bytes> streams(kThreads);
  std::vector<Result> expected(kThreads);
  // The baseline is complete before any thread is started; from then on the threads only read
  // streams, and expected is left to the main thread.
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(mpadec_test::ReadFile(paths[static_cast<std::size_t>(i)],
                                      &streams[static_cast<std::size_t>(i)]));
    expected[static_cast<std::size_t>(i)] = Work(streams[static_cast<std::size_t>(i)], i);
    // Without this, a stream that is never detected could give equal but empty results everywhere
    // and still pass.
    ASSERT_NE(expected[static_cast<std::size_t>(i)].format.sampleRate, 0u) << paths[i];
  }

  for (int round = 0; round < kRounds; ++round) {
    std::vector<Result> results(kThreads);
    // Elements of a vector of int are separate objects that threads may write at the same time; a
    // vector of bool packs its flags into shared words and would race.
    std::vector<int> unstable(kThreads, 0);  // a repeat differed from the thread's first run
    std::mutex mutex;
    std::condition_variable go;
    int waiting = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // i is captured by value because the loop changes it. The rest is captured by reference and
      // outlives the threads, which are joined within the round.
      threads.emplace_back([&, i] {
        {
          // All threads start together.
          std::unique_lock<std::mutex> lock(mutex);
          // The count changes only under the mutex. The eighth thread wakes the others and passes
          // its own wait at once, since the predicate already holds; the predicate also absorbs
          // spurious wakeups.
          if (++waiting == kThreads) go.notify_all();
          go.wait(lock, [&] { return waiting == kThreads; });
        }
        const std::size_t k = static_cast<std::size_t>(i);
        // No lock is needed: the vector already has its full size, and each thread writes only its
        // own element.
        results[k] = Work(streams[k], i);
        for (int repeat = 1; repeat < kRepeats; ++repeat) {
          if (!(Work(streams[k], i) == results[k])) unstable[k] = 1;
        }
      });
    }
    // Joining makes the threads' writes visible here, so the checks below can read results and
    // unstable without the mutex.
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
      const std::size_t k = static_cast<std::size_t>(i);
      EXPECT_EQ(unstable[k], 0) << "round " << round << ", " << paths[k];
      EXPECT_TRUE(results[k] == expected[k])
          << "round " << round << ", " << paths[k] << ": " << results[k].pcm.size()
          << " PCM bytes in " << results[k].outputs.size() << " outputs, expected "
          << expected[k].pcm.size() << " in " << expected[k].outputs.size();
    }
  }
}

}  // namespace
