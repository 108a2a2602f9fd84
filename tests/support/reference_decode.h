// SPDX-License-Identifier: GPL-2.0-or-later
// libmad on its own: the oracle the plug-in's PCM is checked against.
//
// DecodeWithLibmad hands a whole stream to libmad in one buffer (followed by MAD_BUFFER_GUARD
// zero bytes, so that the last frame decodes too), decodes and synthesises every frame it can,
// skipping those libmad reports as recoverable errors, and rounds each sample to 16 bits:
// add 4096, clip to [-2^28, 2^28 - 1], shift right by 13. The rounding is written out here
// again rather than taken from the decoder, so that the two stay independent.
#ifndef MPADEC_TESTS_SUPPORT_REFERENCE_DECODE_H
#define MPADEC_TESTS_SUPPORT_REFERENCE_DECODE_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mpadec_test {

struct ReferencePcm {
  std::vector<std::int16_t> samples;  // interleaved, channel 0 first
  // Index in samples at which each synthesised frame's PCM starts, in decoding order, and
  // each frame's format.
  std::vector<std::size_t> frameStarts;
  struct Format {
    std::uint32_t sampleRate;
    std::uint32_t channels;
    bool operator==(const Format& o) const {
      return sampleRate == o.sampleRate && channels == o.channels;
    }
  };
  std::vector<Format> frameFormats;
  std::uint32_t sampleRate = 0;  // of the last synthesised frame
  std::uint32_t channels = 0;    // of the last synthesised frame
};

ReferencePcm DecodeWithLibmad(const std::uint8_t* data, std::size_t size);

// 16-bit value of one libmad sample (28 fraction bits), rounded and clipped as above.
inline std::int16_t RoundToPcm16(std::int32_t sample) {
  std::int64_t s = static_cast<std::int64_t>(sample) + 4096;
  if (s > 0x0FFFFFFF) s = 0x0FFFFFFF;
  if (s < -0x10000000) s = -0x10000000;
  return static_cast<std::int16_t>(s >> 13);
}

// The header of the first frame libmad finds in a stream.
struct StreamFormat {
  bool found = false;
  int layer = 0;  // 1, 2 or 3
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitRate = 0;  // bits per second; that of a free-format stream once known
};

StreamFormat ProbeFirstFrame(const std::uint8_t* data, std::size_t size);

// One frame of a stream as libmad's header chain finds it.
struct FrameSpan {
  std::size_t offset = 0;   // of its header
  std::size_t size = 0;     // bytes up to the next header (padding included)
  int layer = 0;            // 1, 2 or 3
  std::size_t samples = 0;  // per channel: 384 (layer I), 1152, or 576 (MPEG-2/2.5 layer III)
  // Layer III only: main_data_begin, the bytes of main data the frame takes from the frames
  // before it, and the bytes of the frame itself that carry main data (all but the header, the
  // CRC and the side information).
  std::size_t mainDataBegin = 0;
  std::size_t mainDataBytes = 0;
};

// Every frame header libmad finds walking the stream, in order.
std::vector<FrameSpan> FrameLayout(const std::uint8_t* data, std::size_t size);

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_SUPPORT_REFERENCE_DECODE_H
