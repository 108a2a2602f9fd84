// SPDX-License-Identifier: GPL-2.0-or-later
// libmad's fixed-point samples to the plug-in's 16-bit PCM: each sample rounded to the nearest
// 16-bit value (halves up) and clipped, the channels interleaved, channel 0 first, each value
// little-endian.
//
// MpaConvertPcm is the one the decoder uses: with SSE2 (every x86-64 build, and the 32-bit
// builds, which ask for it) the vector version, elsewhere the scalar one. Both give the same
// bytes for every input; both are built where SSE2 is, for the test that compares them.
#ifndef MPADEC_DECODER_PCM_CONVERSION_H
#define MPADEC_DECODER_PCM_CONVERSION_H

#include <mad.h>

#include <cstdint>

#if defined(__SSE2__)
#define MPADEC_PCM_SSE2 1
#else
#define MPADEC_PCM_SSE2 0
#endif

// The 16-bit value of one libmad sample (MAD_F_FRACBITS fraction bits, full scale MAD_F_ONE):
// sample / 2^13 rounded to nearest with halves going up, clipped to [-32768, 32767].
inline std::int16_t MpaScaleSample(mad_fixed_t sample) {
  // Clamped before the rounding term is added, so the sum stays within 32 bits: the same value
  // as clamping sample + 4096 to [-2^28, 2^28 - 1].
  std::int32_t s = sample;
  s = s < 0x0FFFFFFF - 4096 ? s : 0x0FFFFFFF - 4096;
  s = s > -0x10000000 - 4096 ? s : -0x10000000 - 4096;
  return static_cast<std::int16_t>((s + 4096) >> 13);
}

// Converts length sample instants of one channel (right null) or two into out, which takes
// length 16-bit values per channel (any alignment, any byte storage).
void MpaConvertPcmScalar(const mad_fixed_t* left, const mad_fixed_t* right, int length, void* out);
#if MPADEC_PCM_SSE2
void MpaConvertPcmSse2(const mad_fixed_t* left, const mad_fixed_t* right, int length, void* out);
#endif

inline void MpaConvertPcm(const mad_fixed_t* left, const mad_fixed_t* right, int length,
                          void* out) {
#if MPADEC_PCM_SSE2
  MpaConvertPcmSse2(left, right, length, out);
#else
  MpaConvertPcmScalar(left, right, length, out);
#endif
}

#endif  // MPADEC_DECODER_PCM_CONVERSION_H
