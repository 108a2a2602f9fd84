// SPDX-License-Identifier: GPL-2.0-or-later
// Decoding throughput of the plug-in against libmad alone.
//
// Both decode the same stream, held in memory (by default the bench's 600-second 44.1 kHz stereo
// 128 kbit/s layer III one):
//   Plugin: one decoder instance driven through the entry points, the stream pushed in
//           4096-byte chunks with Decode called after each push until it returns null;
//   Libmad: a bare libmad loop over the whole stream in one buffer, each frame rounded to
//           16 bits the same way (add 4096, clip, shift by 13) into a frame-sized buffer.
// Before timing, both are run once and their PCM compared, so that the two measure the same
// work. Plugin and Libmad time each way on its own; PluginOverLibmad runs them in pairs and
// prints the median ratio of their CPU times, plug-in over libmad, at the end.
//
// Usage: decode_bench [STREAM] [benchmark options]   (STREAM defaults to the one the build made)
#include <benchmark/benchmark.h>
#include <mad.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "plugin_driver.h"
#include "reference_decode.h"
#include "test_data.h"

namespace {

using mpadec_test::Bytes;

constexpr std::size_t kChunk = 4096;

Bytes stream;
mpadec_test::StreamFormat format;

// Sinks receive each block of PCM as the host would: CheckSink hashes it, TimedSink only keeps
// the compiler from dropping the work.
struct CheckSink {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a
  std::uint64_t samples = 0;
  void operator()(const std::int16_t* pcm, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      hash = (hash ^ static_cast<std::uint16_t>(pcm[i])) * 1099511628211ull;
    }
    samples += n;
  }
};

struct TimedSink {
  std::uint64_t samples = 0;
  void operator()(const std::int16_t* pcm, std::size_t n) {
    benchmark::DoNotOptimize(pcm);
    benchmark::ClobberMemory();
    samples += n;
  }
};

template <class Sink>
void DecodeThroughPlugin(Sink& sink) {
  mpadec_test::PluginDecoder decoder(format.sampleRate, format.channels);
  if (!decoder.ok()) return;
  const auto drain = [&] {
    while (const OutputSample* out = decoder.DecodeOnce()) {
      // The record's PCM buffer comes from operator new[], aligned for any type.
      sink(reinterpret_cast<const std::int16_t*>(out->data), out->dataSize / 2);
    }
  };
  for (std::size_t offset = 0; offset < stream.size(); offset += kChunk) {
    const std::size_t n = stream.size() - offset < kChunk ? stream.size() - offset : kChunk;
    decoder.Push(stream.data() + offset, n, kNoTime);
    drain();
  }
  const std::uint8_t guard[MAD_BUFFER_GUARD] = {};
  decoder.Push(guard, sizeof guard, kNoTime);
  drain();
}

template <class Sink>
void DecodeWithBareLibmad(Sink& sink) {
  std::vector<unsigned char> buffer(stream.begin(), stream.end());
  buffer.resize(buffer.size() + MAD_BUFFER_GUARD, 0);
  std::vector<std::int16_t> pcm(1152 * 2);
  mad_stream s;
  mad_frame f;
  mad_synth y;
  mad_stream_init(&s);
  mad_frame_init(&f);
  mad_synth_init(&y);
  mad_stream_buffer(&s, buffer.data(), static_cast<unsigned long>(buffer.size()));
  for (;;) {
    if (mad_frame_decode(&f, &s) == -1) {
      if (MAD_RECOVERABLE(s.error)) continue;
      break;
    }
    mad_synth_frame(&y, &f);
    const unsigned length = y.pcm.length;
    std::int16_t* out = pcm.data();
    if (y.pcm.channels == 2) {
      for (unsigned i = 0; i < length; ++i) {
        *out++ = mpadec_test::RoundToPcm16(y.pcm.samples[0][i]);
        *out++ = mpadec_test::RoundToPcm16(y.pcm.samples[1][i]);
      }
    } else {
      for (unsigned i = 0; i < length; ++i) *out++ = mpadec_test::RoundToPcm16(y.pcm.samples[0][i]);
    }
    sink(pcm.data(), static_cast<std::size_t>(out - pcm.data()));
  }
  mad_frame_finish(&f);
  mad_stream_finish(&s);
}

// One way of decoding (DecodeThroughPlugin or DecodeWithBareLibmad), timed on its own.
template <void (*Decode)(TimedSink&)>
void TimeDecoding(benchmark::State& state) {
  std::uint64_t samples = 0;
  for (auto _ : state) {
    TimedSink sink;
    Decode(sink);
    samples = sink.samples;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
  state.counters["pcm_samples"] = static_cast<double>(samples);
}

// CPU time of this thread, in seconds.
double ThreadCpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : (n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

double medianRatio = 0;

// Each iteration decodes the stream both ways, alternating which goes first, and takes the
// ratio of the two CPU times; a slow phase of the machine then hits both halves of a pair.
// The median of the pairs' ratios is the figure printed at the end. The reported time is the
// plug-in's.
void PluginOverLibmad(benchmark::State& state) {
  std::vector<double> ratios;
  bool pluginFirst = true;
  for (auto _ : state) {
    double pluginSeconds = 0;
    double libmadSeconds = 0;
    for (int half = 0; half < 2; ++half) {
      TimedSink sink;
      const double start = ThreadCpuSeconds();
      if ((half == 0) == pluginFirst) {
        DecodeThroughPlugin(sink);
        pluginSeconds = ThreadCpuSeconds() - start;
      } else {
        DecodeWithBareLibmad(sink);
        libmadSeconds = ThreadCpuSeconds() - start;
      }
    }
    state.SetIterationTime(pluginSeconds);
    if (libmadSeconds > 0) ratios.push_back(pluginSeconds / libmadSeconds);
    pluginFirst = !pluginFirst;
  }
  medianRatio = Median(ratios);
  state.counters["ratio"] = medianRatio;
}

// One whole-stream decode per iteration.
BENCHMARK(TimeDecoding<DecodeThroughPlugin<TimedSink>>)
    ->Name("Plugin")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(TimeDecoding<DecodeWithBareLibmad<TimedSink>>)
    ->Name("Libmad")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(PluginOverLibmad)->Unit(benchmark::kMillisecond)->Iterations(9)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  std::string path = MPADEC_BENCH_STREAM;
  if (argc > 1 && argv[1][0] != '-') {
    path = argv[1];
    for (int i = 1; i + 1 < argc; ++i) argv[i] = argv[i + 1];
    --argc;
  }
  if (!mpadec_test::ReadFile(path, &stream) || stream.empty()) {
    std::fprintf(stderr, "decode_bench: cannot read %s\n", path.c_str());
    return 1;
  }
  format = mpadec_test::ProbeFirstFrame(stream.data(), stream.size());
  if (!format.found) {
    std::fprintf(stderr, "decode_bench: no MPEG audio frame in %s\n", path.c_str());
    return 1;
  }

  CheckSink plugin;
  CheckSink libmad;
  DecodeThroughPlugin(plugin);
  DecodeWithBareLibmad(libmad);
  std::printf("stream: %s, %zu bytes, %u Hz, %u channels, %llu samples\n", path.c_str(),
              stream.size(), format.sampleRate, format.channels,
              static_cast<unsigned long long>(libmad.samples));
  if (plugin.samples != libmad.samples || plugin.hash != libmad.hash) {
    std::fprintf(stderr, "decode_bench: the plug-in's PCM differs from libmad's\n");
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (medianRatio > 0) {
    std::printf("ratio plugin/libmad (median of paired CPU times): %.4f (target <= 1.03)\n",
                medianRatio);
  }
  return 0;
}
