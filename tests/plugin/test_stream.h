// SPDX-License-Identifier: GPL-2.0-or-later
// A small MPEG-1 layer I stream made on the fly, so the plug-in tests need no file.
//
// Every frame is 448 bytes: 48 kHz, 448 kbit/s, stereo, no CRC; 384 samples per channel (8 ms,
// 80000 units of 100 ns). Subbands 0 to 7 of both channels carry pseudo-random 4-bit samples
// with pseudo-random scale factors, so the PCM is far from silent and differs from frame to
// frame. The last frame is followed by 8 zero bytes so that libmad decodes it too.
#ifndef MPADEC_TESTS_PLUGIN_TEST_STREAM_H
#define MPADEC_TESTS_PLUGIN_TEST_STREAM_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bit_writer.h"

namespace mpadec_test {

constexpr std::size_t kTestFrameBytes = 448;
constexpr std::uint32_t kTestSampleRate = 48000;
constexpr std::uint32_t kTestChannels = 2;
constexpr std::uint32_t kTestBitRate = 448000;
constexpr std::int64_t kTestFrameDuration = 80000;  // 100-ns units
constexpr std::size_t kTestFramePcmBytes = 384 * 2 * 2;

inline std::vector<std::uint8_t> MakeLayer1Stream(int frames, std::uint32_t seed = 1) {
  std::vector<std::uint8_t> stream(static_cast<std::size_t>(frames) * kTestFrameBytes + 8, 0);
  std::uint32_t state = seed;
  auto next = [&state](std::uint32_t bound) {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % bound;
  };
  constexpr int kBands = 8;
  constexpr std::uint32_t kAllocation = 3;  // 4 bits per sample
  for (int f = 0; f < frames; ++f) {
    BitWriter w(stream.data() + static_cast<std::size_t>(f) * kTestFrameBytes);
    w.Put(0xFFF, 12);  // sync
    w.Put(1, 1);       // MPEG-1
    w.Put(3, 2);       // layer I
    w.Put(1, 1);       // no CRC
    w.Put(14, 4);      // 448 kbit/s
    w.Put(1, 2);       // 48 kHz
    w.Put(0, 2);       // no padding, private bit clear
    w.Put(0, 8);       // stereo, no extension, flags and emphasis clear
    for (int sb = 0; sb < 32; ++sb) {
      for (int ch = 0; ch < 2; ++ch) w.Put(sb < kBands ? kAllocation : 0, 4);
    }
    for (int sb = 0; sb < kBands; ++sb) {
      for (int ch = 0; ch < 2; ++ch) w.Put(8 + next(20), 6);
    }
    for (int s = 0; s < 12; ++s) {
      for (int sb = 0; sb < kBands; ++sb) {
        for (int ch = 0; ch < 2; ++ch) w.Put(next(15), kAllocation + 1);
      }
    }
  }
  return stream;
}

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_PLUGIN_TEST_STREAM_H
