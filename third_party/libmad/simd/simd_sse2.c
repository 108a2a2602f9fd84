/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The sse2 path (synthesis, alias reduction, long-block IMDCT), the baseline of the 32-bit
 * build. SSE2 multiplies 32-bit
 * lanes only as unsigned numbers (pmuludq), so the signed products are made from unsigned ones
 * with exact corrections:
 *
 * - mad_f_mul (dct32, IMDCT, alias reduction): the unsigned product of the bit patterns is
 *   x * c + 2^32 * c when x < 0 and + 2^32 * x when c < 0, so floor(x * c / 2^28) is the
 *   unsigned result minus 16 * c and 16 * x for those lanes, modulo 2^32.
 * - Window, a * b with |b| < 2^20: with a' = a + 2^31 (a's bit pattern with the top bit
 *   flipped) and b' = b + 2^20, both non-negative, a * b = a' * b' - 2^31 * b' - 2^20 * a, and
 *   both subtracted terms are multiples of 2^16, so floor(a * b / 2^16) = floor(a' * b' / 2^16)
 *   - 2^15 * b' - 16 * a. Summed over a dot, the corrections are 2^15 times the sum of the
 *   coefficients (2^15 * 8 * 2^20 vanishes modulo 2^32, so b's sum will do) and 16 times the
 *   sum of the row, all modulo 2^32.
 */
#include "simd_common.h"

#include <emmintrin.h>

/* Lane-wise floor(x * c / 2^28), low 32 bits (libmad's mad_f_mul), for any signs. */
static inline __m128i mul_shift28(__m128i x, __m128i c) {
  __m128i const low = _mm_set_epi32(0, -1, 0, -1);
  __m128i even = _mm_and_si128(_mm_srli_epi64(_mm_mul_epu32(x, c), 28), low);
  __m128i odd = _mm_andnot_si128(
      low, _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(x, 32), _mm_srli_epi64(c, 32)), 4));
  __m128i fix = _mm_add_epi32(_mm_and_si128(_mm_srai_epi32(x, 31), c),
                              _mm_and_si128(_mm_srai_epi32(c, 31), x));

  return _mm_sub_epi32(_mm_or_si128(even, odd), _mm_slli_epi32(fix, 4));
}

#define dct_mul(x, c) ((vec4)mul_shift28((__m128i)(x), _mm_set1_epi32(c)))

/* The window with 2^20 added to every coefficient. */
#define PRESHIFT(x) (MAD_F(x) >> 12) + 0x100000
static mad_fixed_t const Dbiased[17][32] = {
#include "D.dat"
};
#undef PRESHIFT

/* sums[r][j]: the sum of the eight coefficients D[r][j + 2m] that one dot uses. */
struct window_ctx {
  unsigned int sums[17][16];
};

static inline void window_init(struct window_ctx* ctx) {
  unsigned int r, j;

  for (r = 0; r < 17; ++r) {
    for (j = 0; j < 16; j += 4) {
      __m128i acc = _mm_setzero_si128();
      unsigned int m;

      for (m = 0; m < 8; ++m)
        acc = _mm_add_epi32(acc, _mm_loadu_si128((__m128i const*)&D[r][j + 2 * m]));
      _mm_storeu_si128((__m128i*)&ctx->sums[r][j], acc);
    }
  }
}

/* The window's products, floor(a' * b' / 2^16) of the flipped row and the biased factors. */
#define WINDOW_MUL _mm_mul_epu32
#include "window_rows.h"

/* Lane 0: the sum of a's lanes; lane 1: the sum of b's. */
static inline __m128i sum2(__m128i a, __m128i b) {
  __m128i x = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));

  return _mm_add_epi32(x, _mm_unpackhi_epi64(x, x));
}

/* One row of the filter bank: its halves with the top bits flipped, and its lane-wise sum. */
struct row {
  __m128i lo, hi, sum;
};

static inline struct row load_row(mad_fixed_t const* f) {
  __m128i const flip = _mm_set1_epi32((int)0x80000000u);
  __m128i lo = LOAD(f), hi = LOAD(f + 4);
  struct row r;

  r.lo = _mm_xor_si128(lo, flip);
  r.hi = _mm_xor_si128(hi, flip);
  r.sum = _mm_add_epi32(lo, hi);
  return r;
}

static inline void window(struct window_ctx* ctx, mad_fixed_t const (*fe)[8],
                          mad_fixed_t const (*fx)[8], mad_fixed_t const (*fo)[8], unsigned int pe,
                          unsigned int po, mad_fixed_t* pcm) {
  unsigned int sb, v;
  struct row e, o;
  __m128i s1, s2, r;

  e = load_row(fe[0]);
  o = load_row(fx[0]);
  s1 = _mm_sub_epi32(
      _mm_sub_epi32(dot_rev(e.lo, e.hi, Dbiased[0] + pe), dot_rev(o.lo, o.hi, Dbiased[0] + po)),
      _mm_slli_epi32(_mm_sub_epi32(e.sum, o.sum), 4));
  v = (unsigned int)_mm_cvtsi128_si32(sum2(s1, s1));
  pcm[0] = (mad_fixed_t)(v - ((ctx->sums[0][pe] - ctx->sums[0][po]) << 15));

  for (sb = 1; sb < 16; ++sb) {
    e = load_row(fe[sb]);
    o = load_row(fo[sb - 1]);
    s1 = _mm_sub_epi32(
        _mm_sub_epi32(dot_rev(e.lo, e.hi, Dbiased[sb] + pe), dot_rev(o.lo, o.hi, Dbiased[sb] + po)),
        _mm_slli_epi32(_mm_sub_epi32(e.sum, o.sum), 4));
    s2 = _mm_sub_epi32(_mm_add_epi32(dot_fwd(e.lo, e.hi, Dbiased[sb] + 15 - pe),
                                     dot_fwd(o.lo, o.hi, Dbiased[sb] + 15 - po)),
                       _mm_slli_epi32(_mm_add_epi32(e.sum, o.sum), 4));
    r = sum2(s1, s2);
    v = (unsigned int)_mm_cvtsi128_si32(r);
    pcm[sb] = (mad_fixed_t)(v - ((ctx->sums[sb][pe] - ctx->sums[sb][po]) << 15));
    v = (unsigned int)_mm_cvtsi128_si32(_mm_srli_si128(r, 4));
    pcm[32 - sb] = (mad_fixed_t)(v - ((ctx->sums[sb][15 - pe] + ctx->sums[sb][15 - po]) << 15));
  }

  o = load_row(fo[15]);
  s1 = _mm_sub_epi32(dot_rev(o.lo, o.hi, Dbiased[16] + po), _mm_slli_epi32(o.sum, 4));
  v = (unsigned int)_mm_cvtsi128_si32(sum2(s1, s1));
  pcm[16] = (mad_fixed_t)(0u - (v - (ctx->sums[16][po] << 15)));
}

#define SYNTH_NAME mad_synth_full_sse2
#include "synth_vector.h"

#define IM_MUL(x, c) dct_mul(x, c)
#define IM_MULV(x, c) ((vec4)mul_shift28((__m128i)(x), (__m128i)(c)))
#define IM_HALF(x) ((vec4)_mm_srai_epi32((__m128i)((x) + ((x) >> 31)), 1))
#define IM_NAME(n) mad_##n##_sse2
#define IM_ENTRY MAD_SIMD_ENTRY
#include "imdct_vector.h"

/* The short blocks, after the long ones, whose nonzero_lines() they use. */
#include "imdct_s_vector.h"
