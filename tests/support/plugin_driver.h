// SPDX-License-Identifier: GPL-2.0-or-later
// Drives the plug-in the way a host does: through the descriptor table that
// GetDecoderInfoArray returns and its six entry points.
//
//   PluginDecoder decoder(44100, 2);               // CreateDecoder
//   decoder.Push(bytes, n, timeStamp);             // PushInput
//   PluginPcm pcm;
//   decoder.Drain(&pcm);                           // Decode until it returns null
//
//   // or a whole stream in one go, in chunks of 417 bytes stamped -1:
//   PluginPcm all = DecodeWithPlugin(bytes.data(), bytes.size(), 44100, 2, 417);
#ifndef MPADEC_TESTS_SUPPORT_PLUGIN_DRIVER_H
#define MPADEC_TESTS_SUPPORT_PLUGIN_DRIVER_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "plugin/records.h"
#include "stream_description.h"

namespace mpadec_test {

// What one returned OutputSample said about its PCM.
struct OutputRecord {
  std::int64_t timeStamp = 0;
  std::int64_t timeStampCopy = 0;
  std::int32_t duration = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;
};

// Everything a run handed out: the concatenated PCM and one record per output.
struct PluginPcm {
  std::vector<std::int16_t> samples;
  std::vector<OutputRecord> outputs;
};

// The descriptor row for a layer (1, 2 or 3); all rows carry the same entry points.
const DecoderInfo& DecoderRow(int layer);

// One decoder instance, created by CreateDecoder and destroyed by DestroyDecoder.
class PluginDecoder {
 public:
  PluginDecoder(std::uint32_t sampleRate, std::uint32_t channels, int layer = 3);
  explicit PluginDecoder(const StreamDescription& description, int layer = 3);
  ~PluginDecoder();
  PluginDecoder(const PluginDecoder&) = delete;
  PluginDecoder& operator=(const PluginDecoder&) = delete;

  // False when CreateDecoder returned null.
  bool ok() const { return handle_ != nullptr; }
  DecoderHandle handle() const { return handle_; }

  // PushInput with an InputSample over size bytes at data (offset 0, host bytes zero).
  std::uint32_t Push(const std::uint8_t* data, std::size_t size, std::int64_t timeStamp);
  // One Decode call.
  const OutputSample* DecodeOnce();
  // Decode until it returns null, appending each output's PCM and record to *into. Returns
  // the number of outputs.
  std::size_t Drain(PluginPcm* into);
  // ResetDecoder.
  void Reset();

 private:
  const DecoderInfo* row_;
  DecoderHandle handle_ = nullptr;
};

// Time stamp for the chunk that starts at the given byte offset of the stream.
using ChunkStamp = std::function<std::int64_t(std::size_t offset)>;

// Creates an instance for sampleRate and channels, pushes the stream in chunks of chunkSize
// bytes (the last one shorter), each stamped by stamp (or -1 without one), draining Decode
// after every push; then pushes MAD_BUFFER_GUARD (8) zero bytes, stamped for the offset just
// past the stream, so that the last frame comes out, and drains again. An instance that cannot
// be created yields nothing.
PluginPcm DecodeWithPlugin(const std::uint8_t* data, std::size_t size, std::uint32_t sampleRate,
                           std::uint32_t channels, std::size_t chunkSize,
                           const ChunkStamp& stamp = ChunkStamp());
// The same with chunks of the sizes given, taken in turn and from the start again when they run
// out (a size of 0 counts as 1).
PluginPcm DecodeWithPlugin(const std::uint8_t* data, std::size_t size, std::uint32_t sampleRate,
                           std::uint32_t channels, const std::vector<std::size_t>& chunkSizes,
                           const ChunkStamp& stamp = ChunkStamp());

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_SUPPORT_PLUGIN_DRIVER_H
