/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The products and the bound check of the avx2 kernels, on four lanes (dct_mul(), for the last
 * rows of a frame and the IMDCT's remainder) and on eight (vec8, DCT8_MUL(), lanes8_above()), for
 * the files compiled with avx2 or more. Include after simd_common.h and <immintrin.h>.
 */
#ifndef MAD_SIMD_LANES8_H
#define MAD_SIMD_LANES8_H

/* Lane-wise floor(x * c / 2^28), low 32 bits (libmad's mad_f_mul). */
static inline __m128i mul_shift28(__m128i x, __m128i c) {
  __m128i even = _mm_srli_epi64(_mm_mul_epi32(x, c), 28);
  __m128i odd = _mm_slli_epi64(_mm_mul_epi32(_mm_srli_epi64(x, 32), _mm_srli_epi64(c, 32)), 4);

  return _mm_blend_epi32(even, odd, 0xa);
}

#define dct_mul(x, c) ((vec4)mul_shift28((__m128i)(x), _mm_set1_epi32(c)))

typedef unsigned int vec8 __attribute__((vector_size(32)));

/* The same on eight lanes, for a constant c. */
static inline __m256i mul8_shift28(__m256i x, __m256i c) {
  __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, c), 28);
  __m256i odd = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), c), 4);

  return _mm256_blend_epi32(even, odd, 0xaa);
}

#define DCT8_MUL(x, c) ((vec8)mul8_shift28((__m256i)(x), _mm256_set1_epi32(c)))

/* The same with a vector of constants c. */
static inline __m256i mul8v_shift28(__m256i x, __m256i c) {
  __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(x, c), 28);
  __m256i odd =
      _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), _mm256_srli_epi64(c, 32)), 4);

  return _mm256_blend_epi32(even, odd, 0xaa);
}

/* lanes_above() (simd_common.h) on eight lanes. */
static inline unsigned int lanes8_above(vec8 const v[], unsigned int n, unsigned long long bound) {
  __m256i sum = _mm256_setzero_si256();
  unsigned int i;

#pragma GCC unroll 32
  for (i = 0; i < n; ++i) {
    __m256i const x = (__m256i)v[i];

    sum =
        _mm256_add_epi32(sum, _mm256_srli_epi32(_mm256_xor_si256(x, _mm256_srai_epi32(x, 31)), 6));
  }
  return (unsigned int)_mm256_movemask_ps(
      _mm256_castsi256_ps(_mm256_cmpgt_epi32(sum, _mm256_set1_epi32((int)(bound / 64 - n)))));
}

#endif
