// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin_driver.h"

#include <algorithm>
#include <cstring>

#include "plugin/decoder_info.h"

namespace mpadec_test {

// Layers map to table indices as layer - 1, so layer 2 gives row 1; a value outside 1 to 3 falls
// back to index 2, the same row as layer 3.
const DecoderInfo& DecoderRow(int layer) {
  const DecoderInfo* table = GetDecoderInfoArray();
  const int row = layer >= 1 && layer <= 3 ? layer - 1 : 2;
  return table[row];
}

PluginDecoder::PluginDecoder(std::uint32_t sampleRate, std::uint32_t channels, int layer)
    : PluginDecoder(MakeDescription(sampleRate, channels), layer) {}

PluginDecoder::PluginDecoder(const StreamDescription& description, int layer)
    : row_(&DecoderRow(layer)) {
  // A null handle is kept as it is. Push, DecodeOnce, Drain and Reset pass it on unchecked, so
  // callers test ok() first.
  handle_ = row_->createDecoder(&description, 0);
}

PluginDecoder::~PluginDecoder() {
  if (handle_ != nullptr) row_->destroyDecoder(handle_);
}

std::uint32_t PluginDecoder::Push(const std::uint8_t* data, std::size_t size,
                                  std::int64_t timeStamp) {
  InputSample sample;
  // Clears the fields not set below, so the plug-in sees zeros there rather than stale stack
  // bytes.
  std::memset(&sample, 0, sizeof sample);
  sample.timeStamp = timeStamp;
  sample.data = data;
  sample.dataSize = static_cast<std::uint32_t>(size);
  sample.dataOffset = 0;
  return row_->pushInput(handle_, &sample);
}

const OutputSample* PluginDecoder::DecodeOnce() { return row_->decode(handle_); }

std::size_t PluginDecoder::Drain(PluginPcm* into) {
  std::size_t outputs = 0;
  while (const OutputSample* out = row_->decode(handle_)) {
    OutputRecord record;
    record.timeStamp = out->timeStamp;
    record.timeStampCopy = out->timeStampCopy;
    record.duration = out->duration;
    record.dataSize = out->dataSize;
    record.sampleRate = out->sampleRate;
    record.channels = out->channels;
    record.bitsPerSample = out->bitsPerSample;
    into->outputs.push_back(record);
    const std::size_t first = into->samples.size();
    // Samples are taken as 16-bit, two bytes each: a dataSize of 4608 adds 2304 samples. An odd
    // trailing byte is dropped here and in the copy. Growing from the old end lets several Drain
    // calls build one run.
    into->samples.resize(first + out->dataSize / 2);
    std::memcpy(into->samples.data() + first, out->data, out->dataSize / 2 * 2);
    ++outputs;
  }
  return outputs;
}

void PluginDecoder::Reset() { row_->resetDecoder(handle_); }

PluginPcm DecodeWithPlugin(const std::uint8_t* data, std::size_t size, std::uint32_t sampleRate,
                           std::uint32_t channels, std::size_t chunkSize, const ChunkStamp& stamp) {
  return DecodeWithPlugin(data, size, sampleRate, channels,
                          std::vector<std::size_t>{chunkSize == 0 ? 1 : chunkSize}, stamp);
}

PluginPcm DecodeWithPlugin(const std::uint8_t* data, std::size_t size, std::uint32_t sampleRate,
                           std::uint32_t channels, const std::vector<std::size_t>& chunkSizes,
                           const ChunkStamp& stamp) {
  PluginPcm pcm;
  PluginDecoder decoder(sampleRate, channels);
  if (!decoder.ok()) return pcm;
  // Calling an empty std::function would throw, so a missing stamp is tested for and gives
  // kNoTime.
  const auto stampAt = [&stamp](std::size_t offset) { return stamp ? stamp(offset) : kNoTime; };
  std::size_t next = 0;
  for (std::size_t offset = 0; offset < size;) {
    // chunkSizes must not be empty, as the index is taken modulo its size. The minimum of 1 keeps
    // offset advancing: sizes {417, 0} cut 1000 bytes into 417, 1, 417, 1 and 164.
    const std::size_t chunk = std::max<std::size_t>(chunkSizes[next++ % chunkSizes.size()], 1);
    const std::size_t n = std::min(chunk, size - offset);
    decoder.Push(data + offset, n, stampAt(offset));
    decoder.Drain(&pcm);
    offset += n;
  }
  const std::uint8_t guard[8] = {};
  decoder.Push(guard, sizeof guard, stampAt(size));
  decoder.Drain(&pcm);
  return pcm;
}

}  // namespace mpadec_test
