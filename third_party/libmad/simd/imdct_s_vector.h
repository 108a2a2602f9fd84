/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * III_decode()'s short-block path on vectors: libmad's III_reorder(), III_imdct_s(),
 * III_overlap() and III_freqinver() (layer3.c, Copyright (C) 2000-2004 Underbit Technologies,
 * Inc.) for four subbands at once, eight with AVX2. Included after imdct_vector.h, with the
 * path's IM_MUL, IM8_MUL, IM_NAME and IM_ENTRY; it uses that file's nonzero_lines().
 */

/* libmad's 12-point IMDCT table (imdct_s.dat: rows 0, 6, 1, 7, 2, 8). */
static mad_fixed_t const imdct_s[6][6] = {
#include "imdct_s.dat"
};

/* The largest |input| the vector code takes. Each IMDCT output is a sum of six products with
 * coefficients whose magnitudes add up to at most 3.92 (rows 1 and 7 of imdct_s.dat), and
 * each windowed output the sum of two products with window_s coefficients adding up to at
 * most 1.41, so below 1.25 (in libmad's fixed point) every intermediate of III_imdct_s stays
 * below 1.25 * 3.92 * 1.41 + 2^-26 < 6.9 < 8, the limit of a 32-bit mad_fixed_t: nothing
 * wraps, and wrapping, saturating and exact arithmetic agree. A block with a larger input is
 * left to libmad's C code. */
#define IMS_BOUND 0x14000000u /* 1.25 */

/* Each window's lines in order: line k of window w of subband sb is win[w][6 sb + k]. */
struct IM_NAME(short_lines) {
  mad_fixed_t win[3][192];
};

/* Appends the f lines at xr to a window's lines at *to. */
static inline void IM_NAME(append_lines)(mad_fixed_t** to, mad_fixed_t const* xr, unsigned int f) {
  mad_fixed_t* t = *to;
  unsigned int j = 0;

  for (; j + 4 <= f; j += 4)
    _mm_storeu_si128((__m128i*)&t[j], _mm_loadu_si128((__m128i const*)&xr[j]));
  if (j + 2 <= f) {
    _mm_storel_epi64((__m128i*)&t[j], _mm_loadl_epi64((__m128i const*)&xr[j]));
    j += 2;
  }
  if (j < f) t[j] = xr[j];
  *to = t + f;
}

/* III_reorder(): the lines from subband sb0 on, in the order of the scale factor bands of
 * sfbwidth (the granule's short or mixed table, libmad's), which take turns among the three
 * windows; each window's lines are contiguous in win. Lines past the last nonzero one are not
 * copied: every window is zero from its last copied line to 48 lines (eight subbands) past
 * the end of the longest, and the returned end of the longest (a line number within a window)
 * says where all windows are zero. */
static inline unsigned int IM_NAME(gather_short)(struct IM_NAME(short_lines) * s,
                                                 mad_fixed_t const xr[576],
                                                 unsigned char const* sfbwidth, unsigned int sb0) {
  unsigned int const nonzero = (unsigned int)IM_NAME(nonzero_lines)(xr, 576);
  mad_fixed_t* to[3];
  unsigned int l, w, f, end = 6 * sb0, zero;

  if (sb0) {
    l = 0;
    while (l < 36) l += *sfbwidth++;
  }
  for (w = 0; w < 3; ++w) to[w] = &s->win[w][6 * sb0];

  for (l = 18 * sb0; l < nonzero;) {
    for (w = 0; w < 3 && l < nonzero; ++w) {
      f = *sfbwidth++;
      if (f > 576 - l) f = 576 - l;
      IM_NAME(append_lines)(&to[w], &xr[l], f);
      l += f;
    }
  }

  for (w = 0; w < 3; ++w) {
    unsigned int const e = (unsigned int)(to[w] - s->win[w]);
    if (e > end) end = e;
  }
  zero = end + 48 < 192 ? end + 48 : 192;
  for (w = 0; w < 3; ++w) {
    mad_fixed_t* p;
    for (p = to[w]; p < &s->win[w][zero]; ++p) *p = 0;
  }
  return end;
}

/* The eighteen inputs of subbands sb to sb + 3, x[6 w + k] lane j = input k of window w of
 * subband sb + j. */
static inline void IM_NAME(load_short4)(struct IM_NAME(short_lines) const* s, unsigned int sb,
                                        vec4 x[18]) {
  unsigned int w;

  for (w = 0; w < 3; ++w) {
    vec4 t[4];

    load_transposed(&s->win[w][6 * sb], 6, &x[6 * w]);
    load_transposed(&s->win[w][6 * sb + 2], 6, t);
    x[6 * w + 4] = t[2];
    x[6 * w + 5] = t[3];
  }
}

/* Lane-wise: all ones where |x| > IMS_BOUND. */
#define IMS_OVER(x) ((x) + IMS_BOUND > 2 * IMS_BOUND)

#define IMV vec4
#define IMV_MUL IM_MUL
#define IMV_NAME IM_NAME
#include "imdct12_vector.h"
#undef IMV
#undef IMV_MUL
#undef IMV_NAME

#if defined(IM8_MUL)
#define IMV vec8
#define IMV_MUL IM8_MUL
#define IMV_NAME(n) IM_NAME(n##_x8)
#include "imdct12_vector.h"
#undef IMV
#undef IMV_MUL
#undef IMV_NAME
#endif

/* Subbands sb to sb + n - 1 (n = 4 or 8) left to the caller: their reordered lines go back
 * into xr, as III_reorder() leaves them. */
static inline unsigned long IM_NAME(leave_short)(struct IM_NAME(short_lines) const* s,
                                                 mad_fixed_t xr[576], unsigned int sb,
                                                 unsigned int n) {
  unsigned int i, w, k;

  for (i = sb; i < sb + n; ++i) {
    for (w = 0; w < 3; ++w) {
      for (k = 0; k < 6; ++k) xr[18 * i + 6 * w + k] = s->win[w][6 * i + k];
    }
  }
  return ((1ul << n) - 1) << sb;
}

/* III_overlap() and III_freqinver() for subbands sb to sb + 3 with the outputs z of imdct12()
 * (0 for zero outputs): sample[i][sb] = output i + overlap[sb][i], overlap[sb][i] = output
 * 18 + i, then the odd lines of the odd subbands negated. */
static inline void IM_NAME(overlap_short4)(vec4 const* z, unsigned int sb,
                                           mad_fixed_t overlap[32][18],
                                           mad_fixed_t sample[18][32]) {
  vec4 const flip = {0, ~0u, 0, ~0u};
  vec4 zero[4] = {{0}, {0}, {0}, {0}};
  union {
    vec4 v[18];
    mad_fixed_t lane[18][4];
  } x;
  unsigned int i, k;

  for (i = 0; i < 16; i += 4) {
    load_transposed(&overlap[sb][i], 18, &x.v[i]);
    store_transposed(&overlap[sb][i], 18, z && i < 12 ? &z[12 + i] : zero);
  }
  for (k = 0; k < 4; ++k) {
    for (i = 16; i < 18; ++i) {
      x.lane[i][k] = overlap[sb + k][i];
      overlap[sb + k][i] = 0;
    }
  }
  for (i = 0; i < 18; ++i) {
    vec4 s = z && i >= 6 ? z[i - 6] + x.v[i] : x.v[i];
    if (i & 1) s = (s ^ flip) - flip;
    _mm_storeu_si128((__m128i*)&sample[i][sb], (__m128i)s);
  }
}

#if defined(IM8_MUL)
/* The same for subbands sb to sb + 7 and eight-lane outputs z (not 0). */
static inline void IM_NAME(overlap_short8)(vec8 const z[24], unsigned int sb,
                                           mad_fixed_t overlap[32][18],
                                           mad_fixed_t sample[18][32]) {
  vec8 const flip = {0, ~0u, 0, ~0u, 0, ~0u, 0, ~0u};
  vec4 zero[4] = {{0}, {0}, {0}, {0}};
  union {
    vec4 v[2][18];
    mad_fixed_t lane[2][18][4];
  } x;
  vec4 o[2][12];
  unsigned int i, k, h;

  for (i = 0; i < 12; ++i) {
    o[0][i] = (vec4)_mm256_castsi256_si128((__m256i)z[12 + i]);
    o[1][i] = (vec4)_mm256_extracti128_si256((__m256i)z[12 + i], 1);
  }
  for (h = 0; h < 2; ++h) {
    for (i = 0; i < 16; i += 4) {
      load_transposed(&overlap[sb + 4 * h][i], 18, &x.v[h][i]);
      store_transposed(&overlap[sb + 4 * h][i], 18, i < 12 ? &o[h][i] : zero);
    }
    for (k = 0; k < 4; ++k) {
      for (i = 16; i < 18; ++i) {
        x.lane[h][i][k] = overlap[sb + 4 * h + k][i];
        overlap[sb + 4 * h + k][i] = 0;
      }
    }
  }
  for (i = 0; i < 18; ++i) {
    vec8 s = (vec8)_mm256_set_m128i((__m128i)x.v[1][i], (__m128i)x.v[0][i]);
    if (i >= 6) s += z[i - 6];
    if (i & 1) s = (s ^ flip) - flip;
    _mm256_storeu_si256((__m256i*)&sample[i][sb], (__m256i)s);
  }
}
#endif

/* III_decode() for a granule of short blocks from subband sb0 on (0, or 2 for a mixed block,
 * whose subbands 0 and 1 the caller does): the reordering of xr, then for each subband its
 * IMDCT, windowing, overlap-add with the channel's overlap[sb] and, for odd subbands, the
 * frequency inversion, as libmad computes them; a subband whose lines are all zero gets
 * III_overlap_z()'s result, which is the same. Returns the set of subbands (bit sb) left to
 * the caller instead: the lines of those are in xr in libmad's reordered layout, and nothing
 * of theirs in overlap or sample has been touched. These are the subbands of a group of four
 * (eight) holding an input beyond IMS_BOUND, and subbands 2 and 3 of a mixed block. */
IM_ENTRY
unsigned long IM_NAME(imdct_s)(mad_fixed_t xr[576], unsigned char const* sfbwidth,
                               unsigned int mixed, mad_fixed_t overlap[32][18],
                               mad_fixed_t sample[18][32], mad_fixed_t const window_s[12]) {
  struct IM_NAME(short_lines) s;
  unsigned int const sb0 = mixed ? 2 : 0;
  unsigned long left = 0;
  unsigned int sb, i, n, end;

  end = IM_NAME(gather_short)(&s, xr, sfbwidth, sb0);
  if (mixed) left |= IM_NAME(leave_short)(&s, xr, 2, 2);

  for (sb = mixed ? 4 : 0; sb < 32; sb += n) {
    vec4 x[18], z[24], over, any;

#if defined(IM8_MUL)
    if (sb + 8 <= 32) {
      vec8 x8[18], z8[24], over8 = {0}, any8 = {0};

      n = 8;
      if (6 * sb >= end) {
        IM_NAME(overlap_short4)(0, sb, overlap, sample);
        IM_NAME(overlap_short4)(0, sb + 4, overlap, sample);
        continue;
      }
      IM_NAME(load_short4)(&s, sb, x);
      IM_NAME(load_short4)(&s, sb + 4, z);
      for (i = 0; i < 18; ++i) {
        x8[i] = (vec8)_mm256_set_m128i((__m128i)z[i], (__m128i)x[i]);
        over8 |= (vec8)IMS_OVER(x8[i]);
        any8 |= x8[i];
      }
      if (!_mm256_testz_si256((__m256i)over8, (__m256i)over8)) {
        left |= IM_NAME(leave_short)(&s, xr, sb, n);
        continue;
      }
      if (_mm256_testz_si256((__m256i)any8, (__m256i)any8)) {
        IM_NAME(overlap_short4)(0, sb, overlap, sample);
        IM_NAME(overlap_short4)(0, sb + 4, overlap, sample);
        continue;
      }
      IM_NAME(imdct12_x8)(x8, z8, window_s);
      IM_NAME(overlap_short8)(z8, sb, overlap, sample);
      continue;
    }
#endif
    n = 4;
    if (6 * sb >= end) {
      IM_NAME(overlap_short4)(0, sb, overlap, sample);
      continue;
    }
    IM_NAME(load_short4)(&s, sb, x);
    over = any = x[0] - x[0];
    for (i = 0; i < 18; ++i) {
      over |= (vec4)IMS_OVER(x[i]);
      any |= x[i];
    }
    if (_mm_movemask_epi8((__m128i)over)) {
      left |= IM_NAME(leave_short)(&s, xr, sb, n);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32((__m128i)any, _mm_setzero_si128())) == 0xffff) {
      IM_NAME(overlap_short4)(0, sb, overlap, sample);
      continue;
    }
    IM_NAME(imdct12)(x, z, window_s);
    IM_NAME(overlap_short4)(z, sb, overlap, sample);
  }
  return left;
}

#undef IMS_OVER
#undef IMS_BOUND
