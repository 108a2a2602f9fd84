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

/* The low 32 bits of floor(p / 2^16) for the products in lanes 0 and 2 of p0 and p1, as four
 * 32-bit lanes. */
static inline __m128i pack_products(__m128i p0, __m128i p1) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(p0, 16)),
                                         _mm_castsi128_ps(_mm_srli_epi64(p1, 16)),
                                         _MM_SHUFFLE(2, 0, 2, 0)));
}

#define SHUFFLE2(a, b, i, j) \
  _mm_castps_si128(          \
      _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(j, j, i, i)))
#define LOAD(p) _mm_loadu_si128((__m128i const*)(p))

/* The products f[k] * d[off(k)], off = 0, 14, 12, ..., 2, in four lanes whose sum is the dot. */
static inline __m128i dot_rev(__m128i flo, __m128i fhi, mad_fixed_t const* d) {
  __m128i a0 = SHUFFLE2(flo, fhi, 0, 3);                        /* f0 f7 */
  __m128i a1 = _mm_shuffle_epi32(fhi, _MM_SHUFFLE(1, 1, 2, 2)); /* f6 f5 */
  __m128i a2 = SHUFFLE2(fhi, flo, 0, 3);                        /* f4 f3 */
  __m128i a3 = _mm_shuffle_epi32(flo, _MM_SHUFFLE(1, 1, 2, 2)); /* f2 f1 */

  return _mm_add_epi32(
      pack_products(_mm_mul_epi32(a0, LOAD(d)), _mm_mul_epi32(a1, LOAD(d + 4))),
      pack_products(_mm_mul_epi32(a2, LOAD(d + 8)), _mm_mul_epi32(a3, LOAD(d + 12))));
}

/* The products f[k] * d[2k]. */
static inline __m128i dot_fwd(__m128i flo, __m128i fhi, mad_fixed_t const* d) {
  __m128i a0 = _mm_unpacklo_epi32(flo, flo), a1 = _mm_unpackhi_epi32(flo, flo);
  __m128i a2 = _mm_unpacklo_epi32(fhi, fhi), a3 = _mm_unpackhi_epi32(fhi, fhi);

  return _mm_add_epi32(
      pack_products(_mm_mul_epi32(a0, LOAD(d)), _mm_mul_epi32(a1, LOAD(d + 4))),
      pack_products(_mm_mul_epi32(a2, LOAD(d + 8)), _mm_mul_epi32(a3, LOAD(d + 12))));
}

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
