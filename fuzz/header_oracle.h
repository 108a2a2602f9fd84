// SPDX-License-Identifier: GPL-2.0-or-later
// What format detection must report for given bytes, worked out from the frame header bits
// alone, independently of libmad: the first sync position, and whether the header there is
// one whose sample rate libmad fills in (a valid version, layer, bit-rate index and
// sampling-frequency index, with at least 8 bytes from the header on).
#ifndef MPADEC_FUZZ_HEADER_ORACLE_H
#define MPADEC_FUZZ_HEADER_ORACLE_H

#include <cstddef>
#include <cstdint>

struct ExpectedFormat {
  bool detected = false;
  std::size_t sync = 0;  // first sync position, when there is one
  bool hasSync = false;
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitRate = 0;  // 0 for free format (not checked)
  int layer = 0;
};

inline ExpectedFormat ExpectFormat(const std::uint8_t* bytes, std::size_t size) {
  ExpectedFormat e;
  for (std::size_t p = 0; p + 1 < size; ++p) {
    if (bytes[p] == 0xFF && (bytes[p + 1] & 0xE0) == 0xE0) {
      e.hasSync = true;
      e.sync = p;
      break;
    }
  }
  if (!e.hasSync || size - e.sync < 8) return e;
  const std::uint8_t* h = bytes + e.sync;
  const bool mpeg25 = (h[1] & 0x10) == 0;
  const bool lsf = (h[1] & 0x08) == 0;
  const int layerBits = (h[1] >> 1) & 3;
  const int bitRateIndex = h[2] >> 4;
  const int rateIndex = (h[2] >> 2) & 3;
  if ((mpeg25 && !lsf) || layerBits == 0 || bitRateIndex == 15 || rateIndex == 3) return e;
  static const std::uint32_t kRates[3] = {44100, 48000, 32000};
  static const std::uint16_t kBitRates[5][15] = {
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // MPEG-1 I
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // MPEG-1 II
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // MPEG-1 III
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // LSF I
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};         // LSF II, III
  e.detected = true;
  e.layer = 4 - layerBits;
  e.sampleRate = kRates[rateIndex] >> (lsf ? 1 : 0) >> (mpeg25 ? 1 : 0);
  e.channels = (h[3] >> 6) == 3 ? 1 : 2;
  const int table = lsf ? (e.layer == 1 ? 3 : 4) : e.layer - 1;
  e.bitRate = kBitRates[table][bitRateIndex] * 1000u;
  return e;
}

#endif  // MPADEC_FUZZ_HEADER_ORACLE_H
