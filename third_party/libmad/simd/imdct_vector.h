/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * libmad's long-block IMDCT (layer3.c: fastsdct, sdctII, dctIV, imdct36, Copyright (C)
 * 2000-2004 Underbit Technologies, Inc.) on vectors, one subband per lane, followed by the
 * windowing, overlap-add and frequency inversion of III_decode(); and the alias reduction. The
 * statements are libmad's, in libmad's order, but that the eight-lane path multiplies
 * imdct36()'s negated outputs by negated window factors (signed_window()), the same products.
 * The including file defines
 *   IM_MUL(x, c)   lane-wise mad_f_mul of the vec4 x and the int c (either sign),
 *   IM_MULV(x, c)  the same with a vector of constants c,
 *   IM_HALF(x)     lane-wise x / 2 of signed integers (rounding toward zero),
 *   IM_NAME(n)     the name of function n for this path,
 *   IM_ENTRY       the attribute of the entry points.
 */

#define IMV vec4
#define IMV_MUL IM_MUL
#define IMV_HALF IM_HALF
#define IMV_NAME IM_NAME
#include "imdct36_vector.h"
#undef IMV
#undef IMV_MUL
#undef IMV_HALF
#undef IMV_NAME

#if defined(IM8_MUL)
/* Eight subbands at once where the path has eight-lane vectors (vec8, IM8_MUL, IM8_HALF, and
 * lanes8_above()). */
#define IMV vec8
#define IMV_MUL IM8_MUL
#define IMV_HALF IM8_HALF
#define IMV_NAME(n) IM_NAME(n##_x8)
#include "imdct36_vector.h"
#undef IMV
#undef IMV_MUL
#undef IMV_HALF
#undef IMV_NAME
#endif

/* III_imdct_l()'s windowing of the 36 outputs z for block type 0, 1 or 3, with the product
 * MUL. */
#define IM_WINDOW(z, MUL)                                             \
  do {                                                                \
    switch (block_type) {                                             \
      case 0: /* normal window */                                     \
        for (i = 0; i < 36; ++i) z[i] = MUL(z[i], window_l[i]);       \
        break;                                                        \
      case 1: /* start block */                                       \
        for (i = 0; i < 18; ++i) z[i] = MUL(z[i], window_l[i]);       \
        for (i = 24; i < 30; ++i) z[i] = MUL(z[i], window_s[i - 18]); \
        for (i = 30; i < 36; ++i) z[i] = z[i] - z[i];                 \
        break;                                                        \
      case 3: /* stop block */                                        \
        for (i = 0; i < 6; ++i) z[i] = z[i] - z[i];                   \
        for (i = 6; i < 12; ++i) z[i] = MUL(z[i], window_s[i - 6]);   \
        for (i = 18; i < 36; ++i) z[i] = MUL(z[i], window_l[i]);      \
        break;                                                        \
    }                                                                 \
  } while (0)

/* Overlap-add of the windowed outputs z of subbands sb to sb + n - 1 (n <= 4, sb a multiple
 * of four): sample[i][sb] = z[i] + overlap[sb][i], overlap[sb][i] = z[18 + i], then the
 * frequency inversion of the odd subbands (odd lines negated). */
static inline void IM_NAME(overlap4)(vec4 const zv[36], unsigned int sb, unsigned int n,
                                     mad_fixed_t overlap[32][18], mad_fixed_t sample[18][32]) {
  unsigned int i, k;
  union {
    vec4 v[18];
    mad_fixed_t lane[18][4];
  } x;
  if (n == 4) {
    for (i = 0; i < 16; i += 4) {
      load_transposed(&overlap[sb][i], 18, &x.v[i]);
      store_transposed(&overlap[sb][i], 18, &zv[18 + i]);
    }
    for (i = 16; i < 18; ++i) {
      for (k = 0; k < 4; ++k) {
        x.lane[i][k] = overlap[sb + k][i];
        overlap[sb + k][i] = (mad_fixed_t)zv[18 + i][k];
      }
    }
  } else {
    for (i = 0; i < 18; ++i) {
      for (k = 0; k < n; ++k) {
        x.lane[i][k] = overlap[sb + k][i];
        overlap[sb + k][i] = (mad_fixed_t)zv[18 + i][k];
      }
    }
  }
  for (i = 0; i < 18; ++i) {
    vec4 s = zv[i] + x.v[i];
    if (i & 1) {
      vec4 const flip = {0, ~0u, 0, ~0u};
      s = (s ^ flip) - flip;
    }
    if (n == 4) {
      _mm_storeu_si128((__m128i*)&sample[i][sb], (__m128i)s);
    } else {
      union {
        vec4 v;
        mad_fixed_t lane[4];
      } t;
      t.v = s;
      for (k = 0; k < n; ++k) sample[i][sb + k] = t.lane[k];
    }
  }
}

/* The IMDCT and windowing of subbands sb to sb + n - 1 (n <= 4) by libmad's guarded C code
 * (mad_imdct_l), into lane k of z for subband sb + k: for a group in which some subband's
 * inputs exceed MAD_IMDCT36_BOUND. */
static inline void IM_NAME(imdct_l_c)(mad_fixed_t const xr[576], unsigned int sb, unsigned int n,
                                      unsigned int block_type, mad_fixed_t z[36][4]) {
  mad_fixed_t t[36];
  unsigned int i, k;

  for (k = 0; k < n; ++k) {
    mad_imdct_l(&xr[18 * (sb + k)], t, block_type);
    for (i = 0; i < 36; ++i) z[i][k] = t[i];
  }
}

#if defined(IM8_MUL)
/* v[i] lane k = p[18 k + i], i < 18, k < 8: eight rows of 18 (the lines of eight subbands, or
 * their overlaps) as 18 vectors of eight lanes. Lines 0-15 four at a time: rows k and k + 4 in
 * one register, then a 4x4 transpose in each half; lines 16-17 by 8-byte loads. */
static inline void IM_NAME(load8x18)(mad_fixed_t const* p, vec8 v[18]) {
  unsigned int c, k;
  __m128i q[8], u[4];
  __m256i a, b;

  for (c = 0; c < 16; c += 4) {
    __m256i r[4], t[4];

    for (k = 0; k < 4; ++k) {
      r[k] = _mm256_inserti128_si256(
          _mm256_castsi128_si256(_mm_loadu_si128((__m128i const*)&p[18 * k + c])),
          _mm_loadu_si128((__m128i const*)&p[18 * (k + 4) + c]), 1);
    }
    t[0] = _mm256_unpacklo_epi32(r[0], r[1]);
    t[1] = _mm256_unpackhi_epi32(r[0], r[1]);
    t[2] = _mm256_unpacklo_epi32(r[2], r[3]);
    t[3] = _mm256_unpackhi_epi32(r[2], r[3]);
    v[c + 0] = (vec8)_mm256_unpacklo_epi64(t[0], t[2]);
    v[c + 1] = (vec8)_mm256_unpackhi_epi64(t[0], t[2]);
    v[c + 2] = (vec8)_mm256_unpacklo_epi64(t[1], t[3]);
    v[c + 3] = (vec8)_mm256_unpackhi_epi64(t[1], t[3]);
  }
  for (k = 0; k < 8; ++k) q[k] = _mm_loadl_epi64((__m128i const*)&p[18 * k + 16]);
  for (k = 0; k < 4; ++k) u[k] = _mm_unpacklo_epi32(q[2 * k], q[2 * k + 1]);
  a = _mm256_inserti128_si256(_mm256_castsi128_si256(u[0]), u[2], 1);
  b = _mm256_inserti128_si256(_mm256_castsi128_si256(u[1]), u[3], 1);
  v[16] = (vec8)_mm256_unpacklo_epi64(a, b);
  v[17] = (vec8)_mm256_unpackhi_epi64(a, b);
}

/* The inverse of load8x18() for rows 0 to n - 1 (n <= 8): p[18 k + i] = v[i] lane k. */
static inline void IM_NAME(store8x18)(vec8 const v[18], mad_fixed_t* p, unsigned int n) {
  unsigned int c, k;
  __m256i a, b;
  __m128i h[8];

  for (c = 0; c < 16; c += 4) {
    __m256i t[4], r[4];

    t[0] = _mm256_unpacklo_epi32((__m256i)v[c], (__m256i)v[c + 1]);
    t[1] = _mm256_unpackhi_epi32((__m256i)v[c], (__m256i)v[c + 1]);
    t[2] = _mm256_unpacklo_epi32((__m256i)v[c + 2], (__m256i)v[c + 3]);
    t[3] = _mm256_unpackhi_epi32((__m256i)v[c + 2], (__m256i)v[c + 3]);
    /* r[k]: row k, then row k + 4 */
    r[0] = _mm256_unpacklo_epi64(t[0], t[2]);
    r[1] = _mm256_unpackhi_epi64(t[0], t[2]);
    r[2] = _mm256_unpacklo_epi64(t[1], t[3]);
    r[3] = _mm256_unpackhi_epi64(t[1], t[3]);
    for (k = 0; k < 4; ++k) {
      if (k < n) _mm_storeu_si128((__m128i*)&p[18 * k + c], _mm256_castsi256_si128(r[k]));
      if (k + 4 < n)
        _mm_storeu_si128((__m128i*)&p[18 * (k + 4) + c], _mm256_extracti128_si256(r[k], 1));
    }
  }
  /* lines 16-17 of rows 0-1 and 4-5 in a, of rows 2-3 and 6-7 in b */
  a = _mm256_unpacklo_epi32((__m256i)v[16], (__m256i)v[17]);
  b = _mm256_unpackhi_epi32((__m256i)v[16], (__m256i)v[17]);
  h[0] = _mm256_castsi256_si128(a);
  h[2] = _mm256_castsi256_si128(b);
  h[4] = _mm256_extracti128_si256(a, 1);
  h[6] = _mm256_extracti128_si256(b, 1);
  for (k = 0; k < 8; k += 2) h[k + 1] = _mm_unpackhi_epi64(h[k], h[k]);
  for (k = 0; k < n; ++k) _mm_storel_epi64((__m128i*)&p[18 * k + 16], h[k]);
}

/* III_imdct_l()'s window for block type 0, 1 or 3 (another type: none) with the signs of
 * imdct36()'s outputs folded in: imdct36() gives y[i] = tmp[9 + i] for i < 9, else -tmp[k]
 * for some k, and the windowed output floor(-tmp[k] * w / 2^28) is floor(tmp[k] * -w / 2^28).
 * No tmp[k] of a block within MAD_IMDCT36_BOUND is -2^31, so the negation does not wrap. An
 * unwindowed line has the factor 1.0 (the product is the value itself), a zeroed one 0. */
static inline void IM_NAME(signed_window)(unsigned int block_type, mad_fixed_t const window_l[36],
                                          mad_fixed_t const window_s[12], mad_fixed_t w[36]) {
  unsigned int i;

  switch (block_type) {
    case 0: /* normal window */
      for (i = 0; i < 36; ++i) w[i] = window_l[i];
      break;
    case 1: /* start block */
      for (i = 0; i < 18; ++i) w[i] = window_l[i];
      for (i = 18; i < 24; ++i) w[i] = MAD_F_ONE;
      for (i = 24; i < 30; ++i) w[i] = window_s[i - 18];
      for (i = 30; i < 36; ++i) w[i] = 0;
      break;
    case 3: /* stop block */
      for (i = 0; i < 6; ++i) w[i] = 0;
      for (i = 6; i < 12; ++i) w[i] = window_s[i - 6];
      for (i = 12; i < 18; ++i) w[i] = MAD_F_ONE;
      for (i = 18; i < 36; ++i) w[i] = window_l[i];
      break;
    default:
      for (i = 0; i < 36; ++i) w[i] = MAD_F_ONE;
      break;
  }
  for (i = 9; i < 36; ++i) w[i] = -w[i];
}

/* IM8_MULV(x, c) of the constant c, with the odd lanes of x moved down (x_odd, the first step
 * of the product) given: a value multiplied by two constants shares that step. */
static inline __m256i IM_NAME(mul8_split)(__m256i x, __m256i x_odd, mad_fixed_t c) {
  __m256i const k = _mm256_set1_epi32(c);
  __m256i const even = _mm256_srli_epi64(_mm256_mul_epi32(x, k), 28);
  __m256i const odd = _mm256_slli_epi64(_mm256_mul_epi32(x_odd, k), 4);

  return _mm256_blend_epi32(even, odd, 0xaa);
}

/* III_decode()'s long-block path for subbands sb to sb + n - 1 (sb a multiple of 8, n <= 8),
 * w the signed window (signed_window()). The IMDCT runs on eight lanes whatever n (the lines
 * of the subbands from sblimit on are zero, and all 32 rows of xr and overlap exist); only
 * the n subbands are written. */
static inline void IM_NAME(imdct_l_x8)(mad_fixed_t const xr[576], mad_fixed_t overlap[32][18],
                                       mad_fixed_t sample[18][32], unsigned int sb, unsigned int n,
                                       unsigned int block_type, mad_fixed_t const w[36]) {
  __m256i const flip = _mm256_setr_epi32(1, -1, 1, -1, 1, -1, 1, -1);
  __m256i const mask =
      _mm256_cmpgt_epi32(_mm256_set1_epi32((int)n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  vec8 x[18], t[18], o[18], z[18];
  unsigned int i, k;

  IM_NAME(load8x18)(&xr[18 * sb], x);

  if (lanes8_above(x, 18, MAD_IMDCT36_BOUND)) {
    union {
      vec4 v[36];
      mad_fixed_t lane[36][4];
    } c;

    for (k = 0; k < n; k += 4) {
      unsigned int const m = n - k < 4 ? n - k : 4;

      IM_NAME(imdct_l_c)(xr, sb + k, m, block_type, c.lane);
      IM_NAME(overlap4)(c.v, sb + k, m, overlap, sample);
    }
    return;
  }

  IM_NAME(dctIV_x8)(x, t);
  IM_NAME(load8x18)(overlap[sb], o);

  /* tmp[9 + k] makes the outputs k and 17 - k, tmp[k] the new overlaps 8 - k and 9 + k
   * (outputs 26 - k and 27 + k) */
#pragma GCC unroll 9
  for (k = 0; k < 9; ++k) {
    __m256i const a = (__m256i)t[9 + k], a_odd = _mm256_srli_epi64(a, 32);
    __m256i const b = (__m256i)t[k], b_odd = _mm256_srli_epi64(b, 32);

    x[k] = (vec8)IM_NAME(mul8_split)(a, a_odd, w[k]);
    x[17 - k] = (vec8)IM_NAME(mul8_split)(a, a_odd, w[17 - k]);
    z[8 - k] = (vec8)IM_NAME(mul8_split)(b, b_odd, w[26 - k]);
    z[9 + k] = (vec8)IM_NAME(mul8_split)(b, b_odd, w[27 + k]);
  }

  /* overlap-add, and the frequency inversion of the odd subbands */
#pragma GCC unroll 18
  for (i = 0; i < 18; ++i) {
    __m256i s = _mm256_add_epi32((__m256i)x[i], (__m256i)o[i]);

    if (i & 1) s = _mm256_sign_epi32(s, flip);
    if (n == 8)
      _mm256_storeu_si256((__m256i*)&sample[i][sb], s);
    else
      _mm256_maskstore_epi32((int*)&sample[i][sb], mask, s);
  }
  IM_NAME(store8x18)(z, overlap[sb], n);
}
#endif

/* III_decode()'s long-block path for subbands 0 to sblimit - 1 (block type 0, 1 or 3, no
 * mixed block): IMDCT, windowing, overlap-add with the channel's overlap[sb], and frequency
 * inversion of the odd subbands, four subbands at a time (eight, all eight lanes computed, where
 * the path has eight-lane vectors). Subbands at and above sblimit are not touched. A group with a
 * subband above MAD_IMDCT36_BOUND takes libmad's guarded C code for its IMDCT and windowing
 * instead. */
IM_ENTRY
void IM_NAME(imdct_l)(mad_fixed_t const xr[576], mad_fixed_t overlap[32][18],
                      mad_fixed_t sample[18][32], unsigned int sblimit, unsigned int block_type,
                      mad_fixed_t const window_l[36], mad_fixed_t const window_s[12]) {
#if defined(IM8_MUL)
  mad_fixed_t w[36];
  unsigned int sb;

  IM_NAME(signed_window)(block_type, window_l, window_s, w);
  for (sb = 0; sb < sblimit; sb += 8) IM_NAME(imdct_l_x8)
  (xr, overlap, sample, sb, sblimit - sb < 8 ? sblimit - sb : 8, block_type, w);
#else
  unsigned int sb, i, k, n;
  union {
    vec4 v[36];
    mad_fixed_t lane[36][4];
  } x, z;

  for (sb = 0; sb < sblimit; sb += n) {
    n = sblimit - sb < 4 ? sblimit - sb : 4;
    if (n == 4) {
      for (i = 0; i < 16; i += 4) load_transposed(&xr[18 * sb + i], 18, &x.v[i]);
      for (i = 16; i < 18; ++i) {
        for (k = 0; k < 4; ++k) x.lane[i][k] = xr[18 * (sb + k) + i];
      }
    } else {
      for (i = 0; i < 18; ++i) {
        for (k = 0; k < 4; ++k) x.lane[i][k] = k < n ? xr[18 * (sb + k) + i] : 0;
      }
    }

    if (lanes_above(x.v, 18, MAD_IMDCT36_BOUND)) {
      IM_NAME(imdct_l_c)(xr, sb, n, block_type, z.lane);
    } else {
      IM_NAME(imdct36)(x.v, z.v);
      IM_WINDOW(z.v, IM_MUL);
    }
    IM_NAME(overlap4)(z.v, sb, n, overlap, sample);
  }
#endif
}

/* The number of lines up to the last nonzero one of xr[0..lines - 1], lines a multiple of 4. */
static inline int IM_NAME(nonzero_lines)(mad_fixed_t const* xr, int lines) {
  while (lines > 0 &&
         _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_loadu_si128((__m128i const*)&xr[lines - 4]),
                                           _mm_setzero_si128())) == 0xffff)
    lines -= 4;
  return lines;
}

/* layer3.c's middle/side stereo on lines 0 to lines - 1 (a multiple of 4): left = (m + s) *
 * invsqrt2 and right = (m - s) * invsqrt2 of m = left and s = right, the sums wrapping. */
IM_ENTRY
void IM_NAME(ms_stereo)(mad_fixed_t left[576], mad_fixed_t right[576], int lines,
                        mad_fixed_t invsqrt2) {
  vec4 const c = (vec4)_mm_set1_epi32(invsqrt2);
  int i = 0;

#if defined(IM8_MULV)
  vec8 const c8 = (vec8)_mm256_set1_epi32(invsqrt2);

  for (; i + 8 <= lines; i += 8) {
    vec8 m = (vec8)_mm256_loadu_si256((__m256i const*)&left[i]);
    vec8 s = (vec8)_mm256_loadu_si256((__m256i const*)&right[i]);

    _mm256_storeu_si256((__m256i*)&left[i], (__m256i)IM8_MULV(m + s, c8));
    _mm256_storeu_si256((__m256i*)&right[i], (__m256i)IM8_MULV(m - s, c8));
  }
#endif
  for (; i < lines; i += 4) {
    vec4 m = (vec4)_mm_loadu_si128((__m128i const*)&left[i]);
    vec4 s = (vec4)_mm_loadu_si128((__m128i const*)&right[i]);

    _mm_storeu_si128((__m128i*)&left[i], (__m128i)IM_MULV(m + s, c));
    _mm_storeu_si128((__m128i*)&right[i], (__m128i)IM_MULV(m - s, c));
  }
}

/* libmad's III_aliasreduce(): the eight butterflies between each pair of subbands, a[i] =
 * xr[-1 - i] and b[i] = xr[i] around each boundary, for the boundaries below lines. One whose
 * sixteen lines are all zero stays zero, so the butterflies stop at the last nonzero line.
 * lines is a multiple of 4 up to 576. */
IM_ENTRY
void IM_NAME(aliasreduce)(mad_fixed_t xr[576], int lines) {
  static mad_fixed_t const cs[8] = {+MAD_F(0x0db84a81), +MAD_F(0x0e1b9d7f), +MAD_F(0x0f31adcf),
                                    +MAD_F(0x0fbba815), +MAD_F(0x0feda417), +MAD_F(0x0ffc8fc8),
                                    +MAD_F(0x0fff964c), +MAD_F(0x0ffff8d3)};
  static mad_fixed_t const ca[8] = {-MAD_F(0x083b5fe7), -MAD_F(0x078c36d2), -MAD_F(0x05039814),
                                    -MAD_F(0x02e91dd1), -MAD_F(0x0183603a), -MAD_F(0x00a7cb87),
                                    -MAD_F(0x003a2847), -MAD_F(0x000f27b4)};
  int const nonzero = IM_NAME(nonzero_lines)(xr, lines);
  mad_fixed_t const* bound = &xr[lines < nonzero + 8 ? lines : nonzero + 8];
#if defined(IM8_MULV)
  __m256i const reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  vec8 const cs8 = (vec8)_mm256_loadu_si256((__m256i const*)cs);
  vec8 const ca8 = (vec8)_mm256_loadu_si256((__m256i const*)ca);

  for (xr += 18; xr < bound; xr += 18) {
    vec8 a =
        (vec8)_mm256_permutevar8x32_epi32(_mm256_loadu_si256((__m256i const*)(xr - 8)), reverse);
    vec8 b = (vec8)_mm256_loadu_si256((__m256i const*)xr);
    vec8 na = IM8_MULV(a, cs8) + IM8_MULV(-b, ca8);
    vec8 nb = IM8_MULV(b, cs8) + IM8_MULV(a, ca8);

    _mm256_storeu_si256((__m256i*)(xr - 8), _mm256_permutevar8x32_epi32((__m256i)na, reverse));
    _mm256_storeu_si256((__m256i*)xr, (__m256i)nb);
  }
#else
  vec4 const cs0 = (vec4)_mm_loadu_si128((__m128i const*)&cs[0]);
  vec4 const cs1 = (vec4)_mm_loadu_si128((__m128i const*)&cs[4]);
  vec4 const ca0 = (vec4)_mm_loadu_si128((__m128i const*)&ca[0]);
  vec4 const ca1 = (vec4)_mm_loadu_si128((__m128i const*)&ca[4]);

  for (xr += 18; xr < bound; xr += 18) {
    /* a[i] = xr[-1 - i], b[i] = xr[i], i = 0..7 */
    vec4 a0 = (vec4)_mm_shuffle_epi32(_mm_loadu_si128((__m128i const*)(xr - 4)), 0x1b);
    vec4 a1 = (vec4)_mm_shuffle_epi32(_mm_loadu_si128((__m128i const*)(xr - 8)), 0x1b);
    vec4 b0 = (vec4)_mm_loadu_si128((__m128i const*)xr);
    vec4 b1 = (vec4)_mm_loadu_si128((__m128i const*)(xr + 4));
    vec4 na0 = IM_MULV(a0, cs0) + IM_MULV(-b0, ca0);
    vec4 na1 = IM_MULV(a1, cs1) + IM_MULV(-b1, ca1);
    vec4 nb0 = IM_MULV(b0, cs0) + IM_MULV(a0, ca0);
    vec4 nb1 = IM_MULV(b1, cs1) + IM_MULV(a1, ca1);

    _mm_storeu_si128((__m128i*)(xr - 4), _mm_shuffle_epi32((__m128i)na0, 0x1b));
    _mm_storeu_si128((__m128i*)(xr - 8), _mm_shuffle_epi32((__m128i)na1, 0x1b));
    _mm_storeu_si128((__m128i*)xr, (__m128i)nb0);
    _mm_storeu_si128((__m128i*)(xr + 4), (__m128i)nb1);
  }
#endif
}
