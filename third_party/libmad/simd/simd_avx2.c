/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The avx2 path (synthesis, alias reduction, long-block IMDCT): the window's eight products of a
 * row in one register pair, vpmuldq for four exact signed 64-bit products at a time, each
 * shifted on its own; dct32 and the IMDCT on eight lanes (rows, subbands), with the four-lane
 * code of the SSE4.1 path, VEX-encoded, for the rest and for the alias reduction.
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

struct window_ctx {
  __m256i rev_lo, rev_hi, fwd_lo, fwd_hi;
};

static inline void window_init(struct window_ctx* ctx) {
  ctx->rev_lo = _mm256_setr_epi32(0, 0, 7, 7, 6, 6, 5, 5);
  ctx->rev_hi = _mm256_setr_epi32(4, 4, 3, 3, 2, 2, 1, 1);
  ctx->fwd_lo = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
  ctx->fwd_hi = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
}

#define LOAD(p) _mm256_loadu_si256((__m256i const*)(p))

/* Eight lanes whose sum is the dot of the row f with d at the lanes' offsets: the row is
 * spread over the even lanes of two registers by the index vectors lo and hi, to meet d[0..7]
 * and d[8..15] there; the odd lanes of the loads are not used. */
static inline __m256i dot(__m256i f, __m256i lo, __m256i hi, mad_fixed_t const* d) {
  __m256i p0 = _mm256_mul_epi32(_mm256_permutevar8x32_epi32(f, lo), LOAD(d));
  __m256i p1 = _mm256_mul_epi32(_mm256_permutevar8x32_epi32(f, hi), LOAD(d + 8));

  return _mm256_blend_epi32(_mm256_srli_epi64(p0, 16), _mm256_slli_epi64(p1, 16), 0xaa);
}

/* out[i] = the sum of a[i]'s lanes, for eight vectors a: one tree of horizontal additions. */
static inline void store_sums8(__m256i const a[8], mad_fixed_t* out) {
  __m256i q0 = _mm256_hadd_epi32(_mm256_hadd_epi32(a[0], a[1]), _mm256_hadd_epi32(a[2], a[3]));
  __m256i q1 = _mm256_hadd_epi32(_mm256_hadd_epi32(a[4], a[5]), _mm256_hadd_epi32(a[6], a[7]));
  /* q0: a0..a3 over lanes 0-3 | a0..a3 over lanes 4-7; q1 the same for a4..a7 */
  __m256i sums = _mm256_add_epi32(_mm256_permute2x128_si256(q0, q1, 0x20),
                                  _mm256_permute2x128_si256(q0, q1, 0x31));

  _mm256_storeu_si256((__m256i*)out, sums);
}

/* The 32 sums of one row, each as eight lanes in v[] first, then added up eight at a time. */
static inline void window(struct window_ctx* ctx, mad_fixed_t const (*fe)[8],
                          mad_fixed_t const (*fx)[8], mad_fixed_t const (*fo)[8], unsigned int pe,
                          unsigned int po, mad_fixed_t* pcm) {
  __m256i v[32];
  unsigned int sb;

  v[0] = _mm256_sub_epi32(dot(LOAD(fe[0]), ctx->rev_lo, ctx->rev_hi, D[0] + pe),
                          dot(LOAD(fx[0]), ctx->rev_lo, ctx->rev_hi, D[0] + po));

  for (sb = 1; sb < 16; ++sb) {
    __m256i e = LOAD(fe[sb]), o = LOAD(fo[sb - 1]);

    v[sb] = _mm256_sub_epi32(dot(e, ctx->rev_lo, ctx->rev_hi, D[sb] + pe),
                             dot(o, ctx->rev_lo, ctx->rev_hi, D[sb] + po));
    v[32 - sb] = _mm256_add_epi32(dot(e, ctx->fwd_lo, ctx->fwd_hi, D[sb] + 15 - pe),
                                  dot(o, ctx->fwd_lo, ctx->fwd_hi, D[sb] + 15 - po));
  }

  v[16] = _mm256_sub_epi32(_mm256_setzero_si256(),
                           dot(LOAD(fo[15]), ctx->rev_lo, ctx->rev_hi, D[16] + po));

  store_sums8(&v[0], pcm);
  store_sums8(&v[8], pcm + 8);
  store_sums8(&v[16], pcm + 16);
  store_sums8(&v[24], pcm + 24);
}

#define SYNTH_NAME mad_synth_full_avx2
#include "synth_vector.h"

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
