/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The avx2 path of layer II's samples (layer2_lanes.h): eight subbands of a channel at a time,
 * their codes fetched by one vpgatherdd per code of a triplet, degrouped with 16-bit
 * multiplications, requantised and scaled with vpmuldq (exact signed 64-bit products, each
 * shifted on its own, as libmad's mad_f_mul).
 */
#include "simd_common.h"

#include "layer2_lanes.h"

#include <immintrin.h>

/* Lane-wise floor(x * c / 2^28), low 32 bits (libmad's mad_f_mul). */
static inline __m256i mul_shift28(__m256i x, __m256i c) {
  __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, c), 28);
  __m256i odd =
      _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(c, 32)), 4);

  return _mm256_blend_epi32(even, odd, 0xaa);
}

#define LOAD(p) _mm256_loadu_si256((__m256i const*)(p))

/* The first 32 - drop bits from each lane's bit position pos (counted from base). */
static inline __m256i read_codes(unsigned char const* base, __m256i pos, __m256i drop,
                                 __m256i bswap) {
  __m256i word = _mm256_i32gather_epi32((int const*)base, _mm256_srli_epi32(pos, 3), 1);

  word = _mm256_shuffle_epi8(word, bswap);
  word = _mm256_sllv_epi32(word, _mm256_and_si256(pos, _mm256_set1_epi32(7)));
  return _mm256_srlv_epi32(word, drop);
}

struct lanes8 {
  __m256i step, drop[3], inverse, nlevels, shift, D, C;
};

/* The sample of t (one digit of a grouped code, or an ungrouped code as it is), requantised
 * and scaled by factor. */
static inline __m256i requantize(struct lanes8 const* l, __m256i sample, __m256i factor) {
  __m256i x =
      _mm256_xor_si256(_mm256_sllv_epi32(sample, l->shift), _mm256_set1_epi32(-0x7fffffff - 1));

  x = _mm256_add_epi32(_mm256_srai_epi32(x, 3), l->D);
  return mul_shift28(mul_shift28(x, l->C), factor);
}

MAD_SIMD_ENTRY
void mad_layer2_samples_avx2(unsigned char const* base, unsigned long start,
                             unsigned int granule_bits, unsigned int sblimit,
                             struct mad_layer2_lanes const lanes[2], unsigned int nch,
                             mad_fixed_t sbsample[2][36][32]) {
  __m256i const bswap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2,
                                         1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  __m256i const granule = _mm256_set1_epi32((int)granule_bits);
  unsigned int ch, sb, part, gr, s;

  for (ch = 0; ch < nch; ++ch) {
    struct mad_layer2_lanes const* lane = &lanes[ch];

    for (sb = 0; sb < 32; sb += 8) {
      struct lanes8 l;
      __m256i pos;

      if (sb >= sblimit) {
        for (s = 0; s < 36; ++s)
          _mm256_storeu_si256((__m256i*)&sbsample[ch][s][sb], _mm256_setzero_si256());
        continue;
      }

      l.step = LOAD(&lane->step[sb]);
      for (s = 0; s < 3; ++s) l.drop[s] = LOAD(&lane->drop[s][sb]);
      l.inverse = LOAD(&lane->inverse[sb]);
      l.nlevels = LOAD(&lane->nlevels[sb]);
      l.shift = LOAD(&lane->shift[sb]);
      l.D = LOAD(&lane->D[sb]);
      l.C = LOAD(&lane->C[sb]);
      pos = _mm256_add_epi32(_mm256_set1_epi32((int)start), LOAD(&lane->offset[sb]));

      for (part = 0; part < 3; ++part) {
        __m256i const factor = LOAD(&lane->factor[part][sb]);

        for (gr = 4 * part; gr < 4 * part + 4; ++gr) {
          __m256i const pos1 = _mm256_add_epi32(pos, l.step);
          __m256i const pos2 = _mm256_add_epi32(pos1, l.step);
          __m256i t, q;
          mad_fixed_t* out = &sbsample[ch][3 * gr][sb];

          t = read_codes(base, pos, l.drop[0], bswap);
          q = _mm256_mulhi_epu16(t, l.inverse);
          _mm256_storeu_si256(
              (__m256i*)out,
              requantize(&l, _mm256_sub_epi32(t, _mm256_mullo_epi16(q, l.nlevels)), factor));

          t = _mm256_add_epi32(read_codes(base, pos1, l.drop[1], bswap), q);
          q = _mm256_mulhi_epu16(t, l.inverse);
          _mm256_storeu_si256(
              (__m256i*)(out + 32),
              requantize(&l, _mm256_sub_epi32(t, _mm256_mullo_epi16(q, l.nlevels)), factor));

          t = _mm256_add_epi32(read_codes(base, pos2, l.drop[2], bswap), q);
          q = _mm256_mulhi_epu16(t, l.inverse);
          _mm256_storeu_si256(
              (__m256i*)(out + 64),
              requantize(&l, _mm256_sub_epi32(t, _mm256_mullo_epi16(q, l.nlevels)), factor));

          pos = _mm256_add_epi32(pos, granule);
        }
      }
    }
  }
}
