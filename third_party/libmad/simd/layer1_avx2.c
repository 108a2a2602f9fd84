/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The avx2 path of layer I's samples (layer1_lanes.h). For each channel, the 4 bytes at every
 * code of every block first, one scalar load each (vpgatherdd is several times slower here than
 * the loads it stands for); then eight subbands at a time: the code cut from its bytes with
 * 32-bit shifts, requantised, and multiplied by C and by the scale factor with vpmuldq (exact
 * signed 64-bit products, each shifted on its own, as libmad's mad_f_mul).
 */
#include "simd_common.h"

#include "layer1_lanes.h"

#include <immintrin.h>
#include <string.h>

#define LOAD(p) _mm256_loadu_si256((__m256i const*)(p))

/* Lane-wise floor(x * c / 2^28), low 32 bits (libmad's mad_f_mul). */
static inline __m256i mul_shift28(__m256i x, __m256i c) {
  __m256i const even = _mm256_srli_epi64(_mm256_mul_epi32(x, c), 28);
  __m256i const odd =
      _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(c, 32)), 4);

  return _mm256_blend_epi32(even, odd, 0xaa);
}

MAD_SIMD_ENTRY
void mad_layer1_samples_avx2(unsigned char const* base, unsigned long start,
                             unsigned int block_bits, struct mad_layer1_lanes const lanes[2],
                             unsigned int nch, mad_fixed_t sbsample[2][36][32]) {
  __m256i const bswap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                         1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  __m256i const top = _mm256_set1_epi32(-0x7fffffff - 1);
  __m256i const seven = _mm256_set1_epi32(7);
  __m256i const block = _mm256_set1_epi32((int)block_bits);
  unsigned int ch, sb, s;

  for (ch = 0; ch < nch; ++ch) {
    struct mad_layer1_lanes const* lane = &lanes[ch];
    unsigned int words[12][32];

    for (s = 0; s < 12; ++s) {
      unsigned long const at = start + s * block_bits;

      for (sb = 0; sb < 32; ++sb) memcpy(&words[s][sb], base + (at + lane->offset[sb]) / 8, 4);
    }

    for (sb = 0; sb < 32; sb += 8) {
      __m256i const keep = _mm256_sllv_epi32(_mm256_set1_epi32(-1), LOAD(&lane->shift[sb]));
      __m256i const D = LOAD(&lane->D[sb]), C = LOAD(&lane->C[sb]);
      __m256i const factor = LOAD(&lane->factor[sb]);
      __m256i pos = _mm256_add_epi32(LOAD(&lane->offset[sb]), _mm256_set1_epi32((int)start));

      for (s = 0; s < 12; ++s) {
        __m256i x = _mm256_sllv_epi32(_mm256_shuffle_epi8(LOAD(&words[s][sb]), bswap),
                                      _mm256_and_si256(pos, seven));

        x = _mm256_xor_si256(_mm256_and_si256(x, keep), top);
        x = _mm256_add_epi32(_mm256_srai_epi32(x, 3), D);
        _mm256_storeu_si256((__m256i*)&sbsample[ch][s][sb], mul_shift28(mul_shift28(x, C), factor));
        pos = _mm256_add_epi32(pos, block);
      }
    }
  }
}
