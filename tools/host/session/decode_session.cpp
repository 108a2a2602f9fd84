// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/decode_session.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "host_error.h"

namespace host {
// Rounds down to a whole unit: byte 16000 at 128000 bits per second gives 10,000,000 units, or 1
// second.
std::int64_t mediaTimeOfOffset(std::int64_t offset, std::uint32_t bitRate) {
  if (bitRate == 0) return kNoTime;
  // offset * 8 bits * 10^7 units per second / bit rate; exact on 64 bits for offsets up to
  // about 115 GB.
  return offset * 8 * kTimeUnitsPerSecond / static_cast<std::int64_t>(bitRate);
}

// Keeps a reference to the plug-in's info record, which must outlive this object; path and options
// are copied.
RangeDecoder::RangeDecoder(const ProbeResult& probe, const std::string& path,
                           const DecodeOptions& options,
                           std::function<std::int64_t(std::int64_t)> timeOf)
    : info_(*probe.row->info),
      path_(path),
      options_(options),
      timeOf_(std::move(timeOf)),
      origin_(probe.layout.begin) {
  StreamDescription description{};
  description.audioFormat = probe.format;
  handle_ = info_.createDecoder(&description, 0);
  if (handle_ == nullptr) {
    throw fileError(path_, "the plug-in could not create a decoder for this stream");
  }
  // push() divides by the chunk size, so 0 is raised to 1.
  options_.chunkSize = std::max<std::size_t>(options_.chunkSize, 1);
}

RangeDecoder::~RangeDecoder() { info_.destroyDecoder(handle_); }

// One push, then decode calls until null. Callers set position_ to the chunk's start first,
// because the refusal message names it.
void RangeDecoder::pushChunk(const std::uint8_t* data, std::size_t size, std::int64_t timeStamp,
                             const OutputHandler* onOutput) {
  InputSample sample{};
  sample.timeStamp = timeStamp;
  sample.data = data;
  sample.dataSize = static_cast<std::uint32_t>(size);
  sample.dataOffset = 0;
  if (info_.pushInput(handle_, &sample) != 0) {
    throw fileError(path_, "the decoder refused the input at byte " + std::to_string(position_));
  }
  while (const OutputSample* output = info_.decode(handle_)) {
    // Checked before the sample is counted or passed on, so a handler can read dataSize bytes from
    // data.
    if (output->data == nullptr || output->dataSize == 0 || output->dataSize > output->bufferSize) {
      throw fileError(path_, "the decoder handed out a malformed output sample (" +
                                 std::to_string(output->dataSize) + " bytes in a buffer of " +
                                 std::to_string(output->bufferSize) + ")");
    }
    // Counted without a handler too: preroll() gets its result from the growth of pcmBytes.
    ++stats_.outputs;
    stats_.pcmBytes += output->dataSize;
    if (onOutput != nullptr) (*onOutput)(*output);
  }
}

// Takes the range as a single push, whatever the chunk size, so the buffer grows to hold all of
// it.
std::int64_t RangeDecoder::preroll(const ByteReader& read, std::int64_t from, std::int64_t to) {
  if (stats_.inputBytes == 0) stats_.startOffset = from;
  bytes_.resize(static_cast<std::size_t>(to - from));
  read(from, bytes_.size(), bytes_.data());
  position_ = from;
  const std::int64_t before = stats_.pcmBytes;
  pushChunk(bytes_.data(), bytes_.size(), timeOf_ ? timeOf_(from) : kNoTime, nullptr);
  stats_.inputBytes += to - from;
  position_ = to;
  return stats_.pcmBytes - before;
}

// Needs `from` at or behind origin_ for the grid to hold.
void RangeDecoder::push(const ByteReader& read, std::int64_t from, std::int64_t to,
                        const OutputHandler& onOutput,
                        const std::function<void(std::int64_t)>& pushed, const StopCheck& stop) {
  if (stats_.inputBytes == 0) stats_.startOffset = from;
  const auto chunk = static_cast<std::int64_t>(options_.chunkSize);
  bytes_.resize(options_.chunkSize);
  position_ = from;
  while (position_ < to && !(stop && stop())) {
    // The end of the whole decode's chunk that holds this byte.
    const std::int64_t gridEnd = origin_ + ((position_ - origin_) / chunk + 1) * chunk;
    // The first chunk may be short so that later ones end on the grid. With origin 100, chunks of
    // 4096 and position 5000, the grid end is 100 + 2 * 4096 = 8292 and 3292 bytes go in. No chunk
    // exceeds chunkSize, the size of the buffer.
    const auto n = static_cast<std::size_t>(std::min(to, gridEnd) - position_);
    read(position_, n, bytes_.data());
    pushChunk(bytes_.data(), n, timeOf_ ? timeOf_(position_) : kNoTime, &onOutput);
    stats_.inputBytes += static_cast<std::int64_t>(n);
    if (pushed) pushed(static_cast<std::int64_t>(n));
    // Moved on only after the callback, so position() still gives the chunk's start while `pushed`
    // runs.
    position_ += static_cast<std::int64_t>(n);
  }
}

// The zeros are not counted in inputBytes and leave position_ at the end of the last push.
void RangeDecoder::finish(const OutputHandler& onOutput) {
  // The zero bytes carry no time: they are not part of the stream.
  const std::uint8_t zeros[kTrailingZeroBytes] = {};
  pushChunk(zeros, sizeof(zeros), kNoTime, &onOutput);
}

DecodeStats decodeRange(const ProbeResult& probe, const std::string& path, const PushRange& range,
                        const DecodeOptions& options,
                        const std::function<std::int64_t(std::int64_t)>& timeOf,
                        const ByteReader& read, const OutputHandler& onOutput,
                        const std::function<void(std::int64_t)>& pushed, const StopCheck& stop) {
  RangeDecoder decoder(probe, path, options, timeOf);
  std::int64_t at = range.begin;
  // The preroll's bytes are reported to `pushed` as well, so progress covers the whole range;
  // `stop` is first asked after it.
  if (range.prerollEnd >= 0) {
    decoder.preroll(read, at, range.prerollEnd);
    if (pushed) pushed(range.prerollEnd - at);
    at = range.prerollEnd;
  }
  decoder.push(read, at, range.end, onOutput, pushed, stop);
  // When `stop` has ended the pushing early, the zeros are left out, as they would bring out more
  // PCM than was wanted.
  if (range.trailingZeros && !(stop && stop())) decoder.finish(onOutput);
  DecodeStats stats = decoder.stats();
  // Set again because no push sets it when `stop` holds from the start.
  stats.startOffset = range.begin;
  return stats;
}

}  // namespace host
