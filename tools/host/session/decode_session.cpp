// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/decode_session.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "files/frame_chain.h"
#include "host_error.h"
#include "session/timeline.h"

namespace host {
namespace {

constexpr std::int64_t kUnitsPerSecond = 10000000;

// Destroys the decoder instance however decoding ends.
class DecoderGuard {
 public:
  DecoderGuard(const DecoderInfo& info, DecoderHandle handle) : info_(info), handle_(handle) {}
  ~DecoderGuard() { info_.destroyDecoder(handle_); }
  DecoderGuard(const DecoderGuard&) = delete;
  DecoderGuard& operator=(const DecoderGuard&) = delete;

  DecoderHandle get() const { return handle_; }

 private:
  const DecoderInfo& info_;
  DecoderHandle handle_;
};

class Session {
 public:
  Session(const DecoderInfo& info, DecoderHandle decoder, const std::string& path,
          DecodeStats& stats)
      : info_(info), decoder_(decoder), path_(path), stats_(stats) {}

  // Pushes one chunk, then drains the decoder into `onOutput` (or drops what it hands out).
  void push(const std::uint8_t* data, std::size_t size, std::int64_t timeStamp, std::int64_t offset,
            const OutputHandler* onOutput) {
    InputSample sample{};
    sample.timeStamp = timeStamp;
    sample.data = data;
    sample.dataSize = static_cast<std::uint32_t>(size);
    sample.dataOffset = 0;
    if (info_.pushInput(decoder_, &sample) != 0) {
      throw fileError(path_, "the decoder refused the input at byte " + std::to_string(offset));
    }
    drain(onOutput);
  }

 private:
  void drain(const OutputHandler* onOutput) {
    while (const OutputSample* output = info_.decode(decoder_)) {
      if (output->data == nullptr || output->dataSize == 0 ||
          output->dataSize > output->bufferSize) {
        throw fileError(path_, "the decoder handed out a malformed output sample (" +
                                   std::to_string(output->dataSize) + " bytes in a buffer of " +
                                   std::to_string(output->bufferSize) + ")");
      }
      ++stats_.outputs;
      stats_.pcmBytes += output->dataSize;
      if (onOutput != nullptr) (*onOutput)(*output);
    }
  }

  const DecoderInfo& info_;
  DecoderHandle decoder_;
  const std::string& path_;
  DecodeStats& stats_;
};

}  // namespace

std::int64_t mediaTimeOfOffset(std::int64_t offset, std::uint32_t bitRate) {
  if (bitRate == 0) return kNoTime;
  // offset * 8 bits * 10^7 units per second / bit rate; exact on 64 bits for offsets up to
  // about 115 GB.
  return offset * 8 * kUnitsPerSecond / static_cast<std::int64_t>(bitRate);
}

DecodeStats decodeRange(const ProbeResult& probe, const std::string& path, const PushRange& range,
                        const DecodeOptions& options,
                        const std::function<std::int64_t(std::int64_t)>& timeOf,
                        const ByteReader& read, const OutputHandler& onOutput,
                        const std::function<void(std::int64_t)>& pushed) {
  const DecoderInfo& info = *probe.row->info;
  StreamDescription description{};
  description.audioFormat = probe.format;
  const DecoderHandle handle = info.createDecoder(&description, 0);
  if (handle == nullptr) {
    throw fileError(path, "the plug-in could not create a decoder for this stream");
  }
  DecoderGuard decoder(info, handle);
  DecodeStats stats;
  stats.startOffset = range.begin;
  Session session(info, decoder.get(), path, stats);
  auto stamp = [&](std::int64_t offset) { return timeOf ? timeOf(offset) : kNoTime; };

  std::vector<std::uint8_t> bytes;
  std::int64_t at = range.begin;
  if (range.prerollEnd >= 0) {
    bytes.resize(static_cast<std::size_t>(range.prerollEnd - at));
    read(at, bytes.size(), bytes.data());
    session.push(bytes.data(), bytes.size(), stamp(at), at, nullptr);
    stats.inputBytes += static_cast<std::int64_t>(bytes.size());
    if (pushed) pushed(static_cast<std::int64_t>(bytes.size()));
    at = range.prerollEnd;
  }
  bytes.resize(options.chunkSize);
  while (at < range.end) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(range.end - at, static_cast<std::int64_t>(options.chunkSize)));
    read(at, n, bytes.data());
    session.push(bytes.data(), n, stamp(at), at, &onOutput);
    stats.inputBytes += static_cast<std::int64_t>(n);
    if (pushed) pushed(static_cast<std::int64_t>(n));
    at += static_cast<std::int64_t>(n);
  }
  if (range.trailingZeros) {
    // The zero bytes carry no time: they are not part of the stream.
    const std::uint8_t zeros[kTrailingZeroBytes] = {};
    session.push(zeros, sizeof(zeros), kNoTime, at, &onOutput);
  }
  return stats;
}

std::optional<InfoFrame> timingFrame(const ProbeResult& probe, InputFile& file) {
  std::optional<InfoFrame> timing = probe.infoFrame;
  const std::int64_t begin = probe.layout.begin;
  const std::int64_t end = std::max(streamEnd(probe, file), begin);
  if (timing && isVariableBitRate(*timing) && !frameCountFits(*timing, end - begin)) {
    const std::int64_t infoBytes = static_cast<std::int64_t>(timing->header.frameBytes);
    const FrameChain chain = walkFrameChain(file, std::min(begin + infoBytes, end), end,
                                            timing->header.layer, timing->header.sampleRate);
    std::int64_t bytes = infoBytes;
    for (const ChainFrame& frame : chain.frames) bytes += frame.bytes;
    timing->frames = static_cast<std::uint32_t>(chain.frames.size());
    timing->bytes = static_cast<std::uint32_t>(std::min<std::int64_t>(bytes, 0xFFFFFFFF));
  }
  return timing;
}

DecodeStats decodeStream(const ProbeResult& probe, InputFile& file, const DecodeOptions& options,
                         const OutputHandler& onOutput, const ProgressHandler& onProgress) {
  const std::int64_t begin = probe.layout.begin;
  const std::int64_t end = std::max(streamEnd(probe, file), begin);
  const Timeline timeline(begin, end, probe.bitRate, timingFrame(probe, file));
  const bool media = options.timeStamps == TimeStamps::kMedia && timeline.known();

  PushRange range;
  range.begin = begin;
  range.end = end;
  std::int64_t done = 0;
  DecodeStats stats = decodeRange(
      probe, file.path(), range, options,
      media ? std::function<std::int64_t(std::int64_t)>(
                  [&](std::int64_t offset) { return timeline.timeOfOffset(offset); })
            : nullptr,
      [&](std::int64_t offset, std::size_t size, std::uint8_t* out) {
        if (file.position() != offset) file.seek(offset);
        const std::size_t got = file.read(out, size);
        if (got != size) throw fileError(file.path(), "the file ended early (it shrank?)");
      },
      onOutput,
      [&](std::int64_t n) {
        done += n;
        if (onProgress) onProgress(done, end - begin);
      });
  stats.timeStampsDropped = options.timeStamps == TimeStamps::kMedia && !media;
  return stats;
}

}  // namespace host
