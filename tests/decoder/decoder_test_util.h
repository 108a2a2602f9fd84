// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the decoder tests: hand-made MPEG audio frames, a decoder instance that is
// destroyed through its entry point, and pushes and drains of whole streams.
//
// A frame header followed by zero bytes is a valid silent frame of layers I, II and III (no bit
// allocation, no side information, no main data), so most tests build their streams from such
// frames. Tests that must tell the channels apart use ToneFrameLayerI, a layer I frame whose
// first subband carries a signal in the channels asked for.
#ifndef MPADEC_TESTS_DECODER_DECODER_TEST_UTIL_H
#define MPADEC_TESTS_DECODER_DECODER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <vector>

#include "bit_writer.h"
#include "decoder/mpa_decoder.h"
#include "plugin/entry_points.h"
#include "plugin/records.h"
#include "stream_description.h"

namespace mpadec_test {

using Bytes = std::vector<std::uint8_t>;

// One kind of frame: its four header bytes and what libmad makes of it.
struct FrameKind {
  const char* name;
  std::array<std::uint8_t, 4> header;
  std::int32_t frameBytes;   // bytes from one header to the next
  std::uint32_t sampleRate;  // Hz
  std::uint32_t channels;
  std::int32_t pcmBytes;  // 16-bit PCM bytes the frame decodes to
};

inline std::ostream& operator<<(std::ostream& os, const FrameKind& kind) { return os << kind.name; }

// Frame lengths: layer I (12 * bitrate / rate) * 4, layer II and MPEG-1 layer III
// 144 * bitrate / rate, MPEG-2/2.5 layer III 72 * bitrate / rate; no padding.
inline constexpr FrameKind kL1Mpeg1Stereo{
    "L1_MPEG1_48k_stereo", {0xFF, 0xFF, 0xC4, 0x00}, 384, 48000, 2, 1536};
inline constexpr FrameKind kL1Mpeg1Mono{
    "L1_MPEG1_48k_mono", {0xFF, 0xFF, 0xC4, 0xC0}, 384, 48000, 1, 768};
inline constexpr FrameKind kL1Mpeg2Stereo{
    "L1_MPEG2_24k_stereo", {0xFF, 0xF7, 0xC4, 0x00}, 384, 24000, 2, 1536};
inline constexpr FrameKind kL2Mpeg1Stereo{
    "L2_MPEG1_48k_stereo", {0xFF, 0xFD, 0xA4, 0x00}, 576, 48000, 2, 4608};
inline constexpr FrameKind kL2Mpeg1Mono{
    "L2_MPEG1_48k_mono", {0xFF, 0xFD, 0x64, 0xC0}, 288, 48000, 1, 2304};
inline constexpr FrameKind kL2Mpeg2Stereo{
    "L2_MPEG2_24k_stereo", {0xFF, 0xF5, 0x84, 0x00}, 384, 24000, 2, 4608};
inline constexpr FrameKind kL3Mpeg1Stereo44{
    "L3_MPEG1_44k_stereo", {0xFF, 0xFB, 0x90, 0x00}, 417, 44100, 2, 4608};
inline constexpr FrameKind kL3Mpeg1Stereo48{
    "L3_MPEG1_48k_stereo", {0xFF, 0xFB, 0x94, 0x00}, 384, 48000, 2, 4608};
inline constexpr FrameKind kL3Mpeg1Mono48{
    "L3_MPEG1_48k_mono", {0xFF, 0xFB, 0x94, 0xC0}, 384, 48000, 1, 2304};
inline constexpr FrameKind kL3Mpeg1Dual48{
    "L3_MPEG1_48k_dual", {0xFF, 0xFB, 0x94, 0x80}, 384, 48000, 2, 4608};
inline constexpr FrameKind kL3Mpeg1Stereo32{
    "L3_MPEG1_32k_stereo", {0xFF, 0xFB, 0x98, 0x00}, 576, 32000, 2, 4608};
inline constexpr FrameKind kL3Mpeg2Stereo24{
    "L3_MPEG2_24k_stereo", {0xFF, 0xF3, 0x84, 0x00}, 192, 24000, 2, 2304};
inline constexpr FrameKind kL3Mpeg2Stereo22{
    "L3_MPEG2_22k_stereo", {0xFF, 0xF3, 0x80, 0x00}, 208, 22050, 2, 2304};
inline constexpr FrameKind kL3Mpeg25Stereo{
    "L3_MPEG25_12k_stereo", {0xFF, 0xE3, 0x44, 0x00}, 192, 12000, 2, 2304};
inline constexpr FrameKind kL3Mpeg25Mono{
    "L3_MPEG25_12k_mono", {0xFF, 0xE3, 0x44, 0xC0}, 192, 12000, 1, 1152};

// count silent frames of the given kind, back to back.
inline Bytes SilentFrames(const FrameKind& kind, int count) {
  Bytes bytes(static_cast<std::size_t>(kind.frameBytes) * static_cast<std::size_t>(count), 0);
  for (int i = 0; i < count; ++i)
    std::memcpy(&bytes[static_cast<std::size_t>(i) * static_cast<std::size_t>(kind.frameBytes)],
                kind.header.data(), 4);
  return bytes;
}

inline Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

inline Bytes Zeros(std::size_t n) { return Bytes(n, 0); }

// A 384-byte MPEG-1 layer I frame at 48 kHz and 384 kbit/s, no CRC. In every channel whose bit
// in channelMask is set (bit 0: channel 0), subband 0 carries 12 four-bit samples whose codes
// depend on seed and the channel; all other subbands are silent. mono selects a single-channel
// header (then only bit 0 of channelMask counts).
inline Bytes ToneFrameLayerI(bool mono, unsigned channelMask, unsigned seed) {
  Bytes frame(384, 0);
  const int channels = mono ? 1 : 2;
  BitWriter w(frame.data());
  w.Put(0xFFFFC4, 24);       // sync, MPEG-1, layer I, no CRC, 384 kbit/s, 48 kHz, no padding
  w.Put(mono ? 3u : 0u, 2);  // mode: single channel or stereo
  w.Put(0, 6);               // mode extension, copyright, original, emphasis
  auto active = [&](int ch) { return ((channelMask >> ch) & 1u) != 0; };
  for (int sb = 0; sb < 32; ++sb)
    for (int ch = 0; ch < channels; ++ch) w.Put(sb == 0 && active(ch) ? 3u : 0u, 4);
  for (int ch = 0; ch < channels; ++ch)
    if (active(ch)) w.Put(4u + static_cast<unsigned>(ch), 6);  // scalefactor index
  for (int s = 0; s < 12; ++s)
    for (int ch = 0; ch < channels; ++ch)
      if (active(ch)) w.Put((seed * 7u + static_cast<unsigned>(s * (3 + 5 * ch))) & 0xFu, 4);
  return frame;
}

struct DestroyThroughEntryPoint {
  void operator()(CMPADecoder* decoder) const { DestroyDecoder(decoder); }
};
using DecoderPtr = std::unique_ptr<CMPADecoder, DestroyThroughEntryPoint>;

inline DecoderPtr MakeDecoder(std::uint32_t sampleRate, std::uint32_t channels,
                              std::uint32_t bitsPerSample = 16) {
  const StreamDescription description = MakeDescription(sampleRate, channels, bitsPerSample);
  return DecoderPtr(static_cast<CMPADecoder*>(CreateDecoder(&description, 0)));
}

inline DecoderPtr MakeDecoderFor(const FrameKind& kind) {
  return MakeDecoder(kind.sampleRate, kind.channels);
}

// Pushes bytes (non-empty) as one input sample with the given time stamp.
inline void Push(CMPADecoder* decoder, const Bytes& bytes, std::int64_t timeStamp = kNoTime) {
  InputSample sample;
  std::memset(&sample, 0, sizeof sample);
  sample.timeStamp = timeStamp;
  sample.data = bytes.data();
  sample.dataSize = static_cast<std::uint32_t>(bytes.size());
  sample.dataOffset = 0;
  ASSERT_EQ(PushInput(decoder, &sample), 0u);
}

// What one Decode returned, copied out of the record.
struct Output {
  std::uint32_t sampleRate;
  std::uint32_t channels;
  std::uint32_t bitsPerSample;
  std::int64_t timeStamp;
  std::int64_t timeStampCopy;
  std::int32_t duration;
  Bytes pcm;
};

inline Output Capture(const OutputSample& out) {
  return Output{out.sampleRate,
                out.channels,
                out.bitsPerSample,
                out.timeStamp,
                out.timeStampCopy,
                out.duration,
                Bytes(out.data, out.data + out.dataSize)};
}

// Calls Decode until it returns null; every output in order.
inline std::vector<Output> DecodeAll(CMPADecoder* decoder) {
  std::vector<Output> outputs;
  while (OutputSample* out = Decode(decoder)) outputs.push_back(Capture(*out));
  return outputs;
}

inline Bytes JoinPcm(const std::vector<Output>& outputs) {
  Bytes pcm;
  for (const Output& o : outputs) pcm.insert(pcm.end(), o.pcm.begin(), o.pcm.end());
  return pcm;
}

// The 16-bit little-endian value at sample index i of a PCM byte string.
inline std::int16_t SampleAt(const Bytes& pcm, std::size_t i) {
  return static_cast<std::int16_t>(pcm[2 * i] | (pcm[2 * i + 1] << 8));
}

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_DECODER_DECODER_TEST_UTIL_H
