/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The sse4.1 path (synthesis, alias reduction, long-block IMDCT): pmuldq gives two exact signed
 * 64-bit products per instruction; each is shifted on its own, so the sums wrap in 32 bits
 * exactly as libmad's.
 */
#include "simd_common.h"

#include <smmintrin.h>

/* Lane-wise floor(x * c / 2^28), low 32 bits (libmad's mad_f_mul). */
static inline __m128i mul_shift28(__m128i x, __m128i c) {
  __m128i even = _mm_srli_epi64(_mm_mul_epi32(x, c), 28);
  __m128i odd = _mm_slli_epi64(_mm_mul_epi32(_mm_srli_epi64(x, 32), _mm_srli_epi64(c, 32)), 4);

  return _mm_blend_epi16(even, odd, 0xcc);
}

#define dct_mul(x, c) ((vec4)mul_shift28((__m128i)(x), _mm_set1_epi32(c)))

struct window_ctx {
  int unused;
};

static inline void window_init(struct window_ctx* ctx) { (void)ctx; }

/* The window's products, signed. */
#define WINDOW_MUL _mm_mul_epi32
#include "window_rows.h"

/* out[i] = the sum of a[i]'s lanes, for four vectors a. */
static inline void store_sums4(__m128i const a[4], mad_fixed_t* out) {
  _mm_storeu_si128((__m128i*)out,
                   _mm_hadd_epi32(_mm_hadd_epi32(a[0], a[1]), _mm_hadd_epi32(a[2], a[3])));
}

/* The 32 sums of one row, each as four lanes in v[] first, then added up four at a time. */
static inline void window(struct window_ctx* ctx, mad_fixed_t const (*fe)[8],
                          mad_fixed_t const (*fx)[8], mad_fixed_t const (*fo)[8], unsigned int pe,
                          unsigned int po, mad_fixed_t* pcm) {
  __m128i v[32];
  unsigned int sb;

  (void)ctx;
  v[0] = _mm_sub_epi32(dot_rev(LOAD(fe[0]), LOAD(fe[0] + 4), D[0] + pe),
                       dot_rev(LOAD(fx[0]), LOAD(fx[0] + 4), D[0] + po));

  for (sb = 1; sb < 16; ++sb) {
    __m128i elo = LOAD(fe[sb]), ehi = LOAD(fe[sb] + 4);
    __m128i olo = LOAD(fo[sb - 1]), ohi = LOAD(fo[sb - 1] + 4);

    v[sb] = _mm_sub_epi32(dot_rev(elo, ehi, D[sb] + pe), dot_rev(olo, ohi, D[sb] + po));
    v[32 - sb] =
        _mm_add_epi32(dot_fwd(elo, ehi, D[sb] + 15 - pe), dot_fwd(olo, ohi, D[sb] + 15 - po));
  }

  v[16] = _mm_sub_epi32(_mm_setzero_si128(), dot_rev(LOAD(fo[15]), LOAD(fo[15] + 4), D[16] + po));

  for (sb = 0; sb < 32; sb += 4) store_sums4(&v[sb], pcm + sb);
}

#define SYNTH_NAME mad_synth_full_sse41
#include "synth_vector.h"

#define IM_MUL(x, c) dct_mul(x, c)
#define IM_MULV(x, c) ((vec4)mul_shift28((__m128i)(x), (__m128i)(c)))
#define IM_HALF(x) ((vec4)_mm_srai_epi32((__m128i)((x) + ((x) >> 31)), 1))
#define IM_NAME(n) mad_##n##_sse41
#define IM_ENTRY MAD_SIMD_ENTRY
#include "imdct_vector.h"

/* The short blocks, after the long ones, whose nonzero_lines() they use. */
#include "imdct_s_vector.h"
