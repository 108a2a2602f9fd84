/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The avx2 path (synthesis, alias reduction, long-block IMDCT): vpmuldq for four exact signed
 * 64-bit products at a time, each taken on its own; the window across eight subbands
 * (synth_columns.h), dct32 and the IMDCT on eight lanes (rows, subbands), with the four-lane code
 * of the SSE4.1 path, VEX-encoded, for the rest and for the alias reduction.
 */
#include "simd_common.h"

#include <immintrin.h>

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

#define SYNTH_NAME mad_synth_full_avx2
#include "synth_columns.h"

#define IM_MUL(x, c) dct_mul(x, c)
#define IM_MULV(x, c) ((vec4)mul_shift28((__m128i)(x), (__m128i)(c)))
#define IM_HALF(x) ((vec4)_mm_srai_epi32((__m128i)((x) + ((x) >> 31)), 1))
#define IM8_MUL DCT8_MUL
#define IM8_MULV(x, c) ((vec8)mul8v_shift28((__m256i)(x), (__m256i)(c)))
#define IM8_HALF(x) ((vec8)_mm256_srai_epi32((__m256i)((x) + ((x) >> 31)), 1))
#define IM_NAME(n) mad_##n##_avx2
#define IM_ENTRY MAD_SIMD_ENTRY
#include "imdct_vector.h"

/* The short blocks, after the long ones, whose nonzero_lines() they use. */
#include "imdct_s_vector.h"
