// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/decode_session.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "files/frame_scan.h"
#include "host_error.h"
#include "session/seek.h"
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
          const OutputHandler& onOutput, DecodeStats& stats)
      : info_(info), decoder_(decoder), path_(path), onOutput_(onOutput), stats_(stats) {}

  // Pushes one chunk, then drains the decoder.
  void push(const std::uint8_t* data, std::size_t size, std::int64_t timeStamp,
            std::int64_t offset) {
    InputSample sample{};
    sample.timeStamp = timeStamp;
    sample.data = data;
    sample.dataSize = static_cast<std::uint32_t>(size);
    sample.dataOffset = 0;
    if (info_.pushInput(decoder_, &sample) != 0) {
      throw fileError(path_, "the decoder refused the input at byte " + std::to_string(offset));
    }
    drain();
  }

 private:
  void drain() {
    while (const OutputSample* output = info_.decode(decoder_)) {
      if (output->data == nullptr || output->dataSize == 0 ||
          output->dataSize > output->bufferSize) {
        throw fileError(path_, "the decoder handed out a malformed output sample (" +
                                   std::to_string(output->dataSize) + " bytes in a buffer of " +
                                   std::to_string(output->bufferSize) + ")");
      }
      ++stats_.outputs;
      stats_.pcmBytes += output->dataSize;
      onOutput_(*output);
    }
  }

  const DecoderInfo& info_;
  DecoderHandle decoder_;
  const std::string& path_;
  const OutputHandler& onOutput_;
  DecodeStats& stats_;
};

}  // namespace

std::int64_t mediaTimeOfOffset(std::int64_t offset, std::uint32_t bitRate) {
  if (bitRate == 0) return kNoTime;
  // offset * 8 bits * 10^7 units per second / bit rate; exact on 64 bits for offsets up to
  // about 115 GB.
  return offset * 8 * kUnitsPerSecond / static_cast<std::int64_t>(bitRate);
}

DecodeStats decodeStream(const ProbeResult& probe, InputFile& file, const DecodeOptions& options,
                         const OutputHandler& onOutput, const ProgressHandler& onProgress) {
  const DecoderInfo& info = *probe.row->info;

  StreamDescription description{};
  description.audioFormat = probe.format;
  const DecoderHandle handle = info.createDecoder(&description, 0);
  if (handle == nullptr) {
    throw fileError(file.path(), "the plug-in could not create a decoder for this stream");
  }
  DecoderGuard decoder(info, handle);

  const std::int64_t begin = probe.layout.begin;
  const std::int64_t end = streamEnd(probe, file);
  // A variable-bit-rate information frame whose frame count cannot be true of the file (0,
  // or far from what its bytes hold) would misplace every time stamp and seek: count the
  // frames that are there instead.
  std::optional<InfoFrame> timing = probe.infoFrame;
  if (timing && isVariableBitRate(*timing) && !frameCountFits(*timing, end - begin)) {
    const std::int64_t infoBytes = static_cast<std::int64_t>(timing->header.frameBytes);
    const FrameCount counted = countFrames(file, std::min(begin + infoBytes, end), end,
                                           timing->header.layer, timing->header.sampleRate);
    timing->frames = counted.frames;
    timing->bytes =
        static_cast<std::uint32_t>(std::min<std::int64_t>(counted.bytes + infoBytes, 0xFFFFFFFF));
  }
  const Timeline timeline(begin, end, probe.bitRate, timing);
  DecodeStats stats;
  const bool media = options.timeStamps == TimeStamps::kMedia && timeline.known();
  stats.timeStampsDropped = options.timeStamps == TimeStamps::kMedia && !media;
  stats.startOffset = begin;

  if (options.startTime != kNoTime && options.startTime > 0) {
    if (!timeline.known()) {
      throw fileError(file.path(), "cannot seek: the bit rate is unknown (free format)");
    }
    const std::int64_t audioBegin =
        begin +
        (probe.infoFrame ? static_cast<std::int64_t>(probe.infoFrame->header.frameBytes) : 0);
    const SeekTarget target =
        seekTarget(file, timeline, options.startTime, std::min(audioBegin, end), end,
                   layerOfFourcc(probe.fourcc), probe.format.sampleRate);
    stats.seeked = true;
    stats.startOffset = target.offset;
    stats.startTime = target.time;
    // What a player does on a seek; the bytes pushed from here on start a new timeline.
    info.resetDecoder(decoder.get());
  }

  Session session(info, decoder.get(), file.path(), onOutput, stats);
  ChunkReader reader(file, options.chunkSize, stats.startOffset, end);
  Chunk chunk;
  while (reader.next(chunk)) {
    const std::int64_t stamp = media ? timeline.timeOfOffset(chunk.offset) : kNoTime;
    session.push(chunk.bytes.data(), chunk.bytes.size(), stamp, chunk.offset);
    stats.inputBytes = reader.position();
    if (onProgress) onProgress(reader.position(), reader.streamSize());
  }

  // The zero bytes carry no time: they are not part of the stream.
  const std::uint8_t zeros[kTrailingZeroBytes] = {};
  session.push(zeros, sizeof(zeros), kNoTime, stats.startOffset + reader.position());
  return stats;
}

}  // namespace host
