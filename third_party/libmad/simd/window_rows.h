/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The window dots of the sse2 and sse41 files: the eight products of one filter bank row
 * (halves flo, fhi) with the factors of one window sum, two 64-bit products per instruction,
 * each cut to floor(p / 2^16), in four 32-bit lanes whose sum (modulo 2^32) is the dot. The
 * including file defines WINDOW_MUL(a, b), the products of lanes 0 and 2 of a and b on 64 bits
 * (signed with pmuldq; sse2: pmuludq of biased operands, whose corrections it adds itself).
 */

#define SHUFFLE2(a, b, i, j) \
  _mm_castps_si128(          \
      _mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(j, j, i, i)))
#define LOAD(p) _mm_loadu_si128((__m128i const*)(p))

/* The low 32 bits of floor(p / 2^16) for the products in lanes 0 and 2 of p0 and p1, as four
 * 32-bit lanes. */
static inline __m128i pack_products(__m128i p0, __m128i p1) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(_mm_srli_epi64(p0, 16)),
                                         _mm_castsi128_ps(_mm_srli_epi64(p1, 16)),
                                         _MM_SHUFFLE(2, 0, 2, 0)));
}

/* The products f[k] * d[off(k)], off = 0, 14, 12, ..., 2. */
static inline __m128i dot_rev(__m128i flo, __m128i fhi, mad_fixed_t const* d) {
  __m128i a0 = SHUFFLE2(flo, fhi, 0, 3);                        /* f0 f7 */
  __m128i a1 = _mm_shuffle_epi32(fhi, _MM_SHUFFLE(1, 1, 2, 2)); /* f6 f5 */
  __m128i a2 = SHUFFLE2(fhi, flo, 0, 3);                        /* f4 f3 */
  __m128i a3 = _mm_shuffle_epi32(flo, _MM_SHUFFLE(1, 1, 2, 2)); /* f2 f1 */

  return _mm_add_epi32(pack_products(WINDOW_MUL(a0, LOAD(d)), WINDOW_MUL(a1, LOAD(d + 4))),
                       pack_products(WINDOW_MUL(a2, LOAD(d + 8)), WINDOW_MUL(a3, LOAD(d + 12))));
}

/* The products f[k] * d[2k]. */
static inline __m128i dot_fwd(__m128i flo, __m128i fhi, mad_fixed_t const* d) {
  __m128i a0 = _mm_unpacklo_epi32(flo, flo), a1 = _mm_unpackhi_epi32(flo, flo);
  __m128i a2 = _mm_unpacklo_epi32(fhi, fhi), a3 = _mm_unpackhi_epi32(fhi, fhi);

  return _mm_add_epi32(pack_products(WINDOW_MUL(a0, LOAD(d)), WINDOW_MUL(a1, LOAD(d + 4))),
                       pack_products(WINDOW_MUL(a2, LOAD(d + 8)), WINDOW_MUL(a3, LOAD(d + 12))));
}
