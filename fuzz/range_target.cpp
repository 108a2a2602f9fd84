// SPDX-License-Identifier: GPL-2.0-or-later
// The host's parallel and range decoding against its whole decode, the fuzzed input being
// four bytes of parameters and then the file: the whole decode on one instance, the same on
// two to four instances (segments of a fuzzed length, or the plan's own; all at once, or one
// and those that idle workers give), and a fuzzed --start and --end on one to four instances
// must give exactly the whole decode's bytes cut at the same samples, whatever the stream
// holds. A start at or behind the end of the audio must fail and write nothing.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "files/container.h"
#include "files/frame_header.h"
#include "files/info_frame.h"
#include "files/input_file.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "host_error.h"
#include "plugin/decoder_info.h"
#include "scratch_file.h"
#include "session/pcm_trim.h"
#include "session/pipeline.h"
#include "session/plugin_library.h"
#include "session/probe.h"
#include "session/worker_pool.h"

namespace {

constexpr std::size_t kParameterBytes = 4;

// The PCM of one decode, or nothing when the host reported a failure.
std::optional<std::vector<std::uint8_t>> Decode(const host::ProbeResult& probe,
                                                host::InputFile& file,
                                                const host::AudioRequest& request) {
  std::vector<std::uint8_t> pcm;
  try {
    host::decodeAudio(
        probe, file, request,
        [&](const host::PcmPiece& piece) {
          pcm.insert(pcm.end(), piece.data, piece.data + piece.size);
        },
        nullptr, nullptr);
  } catch (const host::HostError&) {
    FUZZ_CHECK(pcm.empty());  // a failure hands nothing on
    return std::nullopt;
  }
  return pcm;
}

}  // namespace

int FuzzRange(const std::uint8_t* data, std::size_t size) {
  static const std::vector<host::DecoderRow> rows =
      host::readDecoderRows(GetDecoderInfoArray(), "fuzz");
  if (size < kParameterBytes) return 0;
  const std::uint8_t* p = data;
  data += kParameterBytes;
  size -= kParameterBytes;

  static ScratchFile scratch("mpadec-fuzz-range");
  host::InputFile file(scratch.Write(data, size));
  const host::StreamLayout layout = host::readStreamLayout(file);
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::int64_t>(layout.end - layout.begin, 16384)));
  file.seek(layout.begin);
  head.resize(file.read(head.data(), head.size()));
  // The first frame header stands for detection's answer.
  std::optional<host::FrameHeader> first;
  for (std::size_t i = 0; !first && i + 4 <= head.size(); ++i) {
    first = host::parseFrameHeader(head.data() + i);
  }
  if (!first) return 0;

  host::ProbeResult probe;
  probe.format.sampleRate = first->sampleRate;
  probe.format.channels = first->channels;
  probe.format.bitsPerSample = 16;
  probe.format.bytesPerSecond = first->sampleRate * first->channels * 2;
  probe.bitRate = first->bitRate;
  probe.row = &rows.at(static_cast<std::size_t>(first->layer - 1));
  probe.fourcc = probe.row->fourcc;
  probe.layout = layout;
  probe.infoFrame =
      host::parseInfoFrame(head.data(), std::min(head.size(), host::kInfoFrameReadSize));
  if (probe.infoFrame && (probe.infoFrame->header.sampleRate != probe.format.sampleRate ||
                          probe.infoFrame->header.channels != probe.format.channels)) {
    probe.infoFrame.reset();
  }

  host::AudioRequest request;
  static const std::size_t kChunks[] = {4096, 1000, 417, 160, 4097, 2000};
  request.decode.chunkSize = kChunks[p[0] % 6];
  request.decode.timeStamps = (p[0] & 8) != 0 ? host::TimeStamps::kNone : host::TimeStamps::kMedia;
  request.gapless = (p[0] & 16) != 0;
  const std::optional<std::vector<std::uint8_t>> whole = Decode(probe, file, request);
  if (!whole) return 0;

  // Segments of 1 to 7 frames, or the plan's own.
  request.segmentFrames = p[1] % 8;
  request.jobs = 2 + p[1] / 8 % 3;
  const std::optional<std::vector<std::uint8_t>> parallel = Decode(probe, file, request);
  FUZZ_CHECK(parallel && *parallel == *whole);
  // The same with the instances beyond the first taken from idle workers, as a batch's files
  // take them; every one goes back.
  host::WorkerPool pool;
  const std::size_t idle = p[1] / 32 % 4;
  pool.give(idle);
  request.helpers = &pool;
  FUZZ_CHECK(Decode(probe, file, request) == parallel);
  FUZZ_CHECK(pool.idle() == idle);
  request.helpers = nullptr;

  // A start and an end anywhere in the audio, or a little behind it.
  const std::uint64_t frameBytes = probe.format.channels * 2u;
  const std::uint64_t samples = whole->size() / frameBytes;
  const std::uint64_t rate = probe.format.sampleRate;
  const std::uint64_t startSample = (samples + 64) * p[2] / 255;
  request.start = static_cast<std::int64_t>(startSample * 10000000 / rate);
  request.end = kNoTime;
  request.jobs = 1 + p[1] / 32 % 4;
  std::uint64_t a =
      static_cast<std::uint64_t>(host::sampleAtTime(request.start, probe.format.sampleRate)) *
      frameBytes;
  std::uint64_t b = whole->size();
  if (p[3] != 0) {
    const std::uint64_t endSample = startSample + 1 + (samples + 64) * p[3] / 255;
    request.end = static_cast<std::int64_t>(endSample * 10000000 / rate + 1);
    if (request.end <= request.start) request.end = request.start + 1;
    b = std::min<std::uint64_t>(
        b, static_cast<std::uint64_t>(host::sampleAtTime(request.end, probe.format.sampleRate)) *
               frameBytes);
  }
  const std::optional<std::vector<std::uint8_t>> range = Decode(probe, file, request);
  const bool seeking = request.start > 0;
  if (seeking && a >= whole->size()) {
    FUZZ_CHECK(!range);
  } else {
    FUZZ_CHECK(range);
    a = std::min<std::uint64_t>(a, whole->size());
    b = std::max(a, b);
    FUZZ_CHECK(range->size() == b - a);
    FUZZ_CHECK(
        std::equal(range->begin(), range->end(), whole->begin() + static_cast<std::ptrdiff_t>(a)));
  }
  return 0;
}
