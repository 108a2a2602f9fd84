/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * libmad's long-block IMDCT (layer3.c: fastsdct, sdctII, dctIV, imdct36, Copyright (C)
 * 2000-2004 Underbit Technologies, Inc.) on vectors, one subband per lane, followed by the
 * windowing, overlap-add and frequency inversion of III_decode(); and the alias reduction. The
 * statements are libmad's, in libmad's order. The including file defines
 *   IM_MUL(x, c)   lane-wise mad_f_mul of the vec4 x and the int c (either sign),
 *   IM_MULV(x, c)  the same with a vector of constants c,
 *   IM_HALF(x)     lane-wise x / 2 of signed integers (rounding toward zero),
 *   IM_NAME(n)     the name of function n for this path,
 *   IM_ENTRY       the attribute of the entry points.
 */

#define V vec4

static inline void IM_NAME(fastsdct)(V const x[9], V y[18]) {
  V a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12;
  V a13, a14, a15, a16, a17, a18, a19, a20, a21, a22, a23, a24, a25;
  V m0, m1, m2, m3, m4, m5, m6, m7;

  enum {
    c0 = MAD_F(0x1f838b8d), /* 2 * cos( 1 * PI / 18) */
    c1 = MAD_F(0x1bb67ae8), /* 2 * cos( 3 * PI / 18) */
    c2 = MAD_F(0x18836fa3), /* 2 * cos( 4 * PI / 18) */
    c3 = MAD_F(0x1491b752), /* 2 * cos( 5 * PI / 18) */
    c4 = MAD_F(0x0af1d43a), /* 2 * cos( 7 * PI / 18) */
    c5 = MAD_F(0x058e86a0), /* 2 * cos( 8 * PI / 18) */
    c6 = -MAD_F(0x1e11f642) /* 2 * cos(16 * PI / 18) */
  };

  a0 = x[3] + x[5];
  a1 = x[3] - x[5];
  a2 = x[6] + x[2];
  a3 = x[6] - x[2];
  a4 = x[1] + x[7];
  a5 = x[1] - x[7];
  a6 = x[8] + x[0];
  a7 = x[8] - x[0];

  a8 = a0 + a2;
  a9 = a0 - a2;
  a10 = a0 - a6;
  a11 = a2 - a6;
  a12 = a8 + a6;
  a13 = a1 - a3;
  a14 = a13 + a7;
  a15 = a3 + a7;
  a16 = a1 - a7;
  a17 = a1 + a3;

  m0 = IM_MUL(a17, -c3);
  m1 = IM_MUL(a16, -c0);
  m2 = IM_MUL(a15, -c4);
  m3 = IM_MUL(a14, -c1);
  m4 = IM_MUL(a5, -c1);
  m5 = IM_MUL(a11, -c6);
  m6 = IM_MUL(a10, -c5);
  m7 = IM_MUL(a9, -c2);

  a18 = x[4] + a4;
  a19 = 2 * x[4] - a4;
  a20 = a19 + m5;
  a21 = a19 - m5;
  a22 = a19 + m6;
  a23 = m4 + m2;
  a24 = m4 - m2;
  a25 = m4 + m1;

  /* output to every other slot for convenience */

  y[0] = a18 + a12;
  y[2] = m0 - a25;
  y[4] = m7 - a20;
  y[6] = m3;
  y[8] = a21 - m6;
  y[10] = a24 - m1;
  y[12] = a12 - 2 * a18;
  y[14] = a23 + m0;
  y[16] = a22 + m7;
}

static inline void IM_NAME(sdctII)(V const x[18], V X[18]) {
  V tmp[9];
  int i;

  /* scale[i] = 2 * cos(PI * (2 * i + 1) / (2 * 18)) */
  static mad_fixed_t const scale[9] = {MAD_F(0x1fe0d3b4), MAD_F(0x1ee8dd47), MAD_F(0x1d007930),
                                       MAD_F(0x1a367e59), MAD_F(0x16a09e66), MAD_F(0x125abcf8),
                                       MAD_F(0x0d8616bc), MAD_F(0x08483ee1), MAD_F(0x02c9fad7)};

  /* divide the 18-point SDCT-II into two 9-point SDCT-IIs */

  /* even input butterfly */

  for (i = 0; i < 9; i += 3) {
    tmp[i + 0] = x[i + 0] + x[18 - (i + 0) - 1];
    tmp[i + 1] = x[i + 1] + x[18 - (i + 1) - 1];
    tmp[i + 2] = x[i + 2] + x[18 - (i + 2) - 1];
  }

  IM_NAME(fastsdct)(tmp, &X[0]);

  /* odd input butterfly and scaling */

  for (i = 0; i < 9; i += 3) {
    tmp[i + 0] = IM_MUL(x[i + 0] - x[18 - (i + 0) - 1], scale[i + 0]);
    tmp[i + 1] = IM_MUL(x[i + 1] - x[18 - (i + 1) - 1], scale[i + 1]);
    tmp[i + 2] = IM_MUL(x[i + 2] - x[18 - (i + 2) - 1], scale[i + 2]);
  }

  IM_NAME(fastsdct)(tmp, &X[1]);

  /* output accumulation */

  for (i = 3; i < 18; i += 8) {
    X[i + 0] = X[i + 0] - X[(i + 0) - 2];
    X[i + 2] = X[i + 2] - X[(i + 2) - 2];
    X[i + 4] = X[i + 4] - X[(i + 4) - 2];
    X[i + 6] = X[i + 6] - X[(i + 6) - 2];
  }
}

static inline void IM_NAME(dctIV)(V const y[18], V X[18]) {
  V tmp[18];
  int i;

  /* scale[i] = 2 * cos(PI * (2 * i + 1) / (4 * 18)) */
  static mad_fixed_t const scale[18] = {
      MAD_F(0x1ff833fa), MAD_F(0x1fb9ea93), MAD_F(0x1f3dd120), MAD_F(0x1e84d969), MAD_F(0x1d906bcf),
      MAD_F(0x1c62648b), MAD_F(0x1afd100f), MAD_F(0x1963268b), MAD_F(0x1797c6a4), MAD_F(0x159e6f5b),
      MAD_F(0x137af940), MAD_F(0x11318ef3), MAD_F(0x0ec6a507), MAD_F(0x0c3ef153), MAD_F(0x099f61c5),
      MAD_F(0x06ed12c5), MAD_F(0x042d4544), MAD_F(0x0165547c)};

  /* scaling */

  for (i = 0; i < 18; i += 3) {
    tmp[i + 0] = IM_MUL(y[i + 0], scale[i + 0]);
    tmp[i + 1] = IM_MUL(y[i + 1], scale[i + 1]);
    tmp[i + 2] = IM_MUL(y[i + 2], scale[i + 2]);
  }

  /* SDCT-II */

  IM_NAME(sdctII)(tmp, X);

  /* scale reduction and output accumulation */

  X[0] = IM_HALF(X[0]);
  for (i = 1; i < 17; i += 4) {
    X[i + 0] = IM_HALF(X[i + 0]) - X[(i + 0) - 1];
    X[i + 1] = IM_HALF(X[i + 1]) - X[(i + 1) - 1];
    X[i + 2] = IM_HALF(X[i + 2]) - X[(i + 2) - 1];
    X[i + 3] = IM_HALF(X[i + 3]) - X[(i + 3) - 1];
  }
  X[17] = IM_HALF(X[17]) - X[16];
}

/*
 * NAME:	imdct36
 * DESCRIPTION:	perform X[18]->x[36] IMDCT using Szu-Wei Lee's fast algorithm
 */
static inline void IM_NAME(imdct36)(V const x[18], V y[36]) {
  V tmp[18];
  int i;

  /* DCT-IV */

  IM_NAME(dctIV)(x, tmp);

  /* convert 18-point DCT-IV to 36-point IMDCT */

  for (i = 0; i < 9; i += 3) {
    y[i + 0] = tmp[9 + (i + 0)];
    y[i + 1] = tmp[9 + (i + 1)];
    y[i + 2] = tmp[9 + (i + 2)];
  }
  for (i = 9; i < 27; i += 3) {
    y[i + 0] = -tmp[36 - (9 + (i + 0)) - 1];
    y[i + 1] = -tmp[36 - (9 + (i + 1)) - 1];
    y[i + 2] = -tmp[36 - (9 + (i + 2)) - 1];
  }
  for (i = 27; i < 36; i += 3) {
    y[i + 0] = -tmp[(i + 0) - 27];
    y[i + 1] = -tmp[(i + 1) - 27];
    y[i + 2] = -tmp[(i + 2) - 27];
  }
}

#undef V

/* III_decode()'s long-block path for subbands 0 to sblimit - 1 (block type 0, 1 or 3, no
 * mixed block): IMDCT, windowing, overlap-add with the channel's overlap[sb], and frequency
 * inversion of the odd subbands, four subbands at a time. Subbands at and above sblimit are not
 * touched. */
IM_ENTRY
void IM_NAME(imdct_l)(mad_fixed_t const xr[576], mad_fixed_t overlap[32][18],
                      mad_fixed_t sample[18][32], unsigned int sblimit, unsigned int block_type,
                      mad_fixed_t const window_l[36], mad_fixed_t const window_s[12]) {
  unsigned int sb, i, k;

  for (sb = 0; sb < sblimit; sb += 4) {
    unsigned int const n = sblimit - sb < 4 ? sblimit - sb : 4;
    union {
      vec4 v[36];
      mad_fixed_t lane[36][4];
    } x, z;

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

    IM_NAME(imdct36)(x.v, z.v);

    switch (block_type) {
      case 0: /* normal window */
        for (i = 0; i < 36; ++i) z.v[i] = IM_MUL(z.v[i], window_l[i]);
        break;
      case 1: /* start block */
        for (i = 0; i < 18; ++i) z.v[i] = IM_MUL(z.v[i], window_l[i]);
        for (i = 24; i < 30; ++i) z.v[i] = IM_MUL(z.v[i], window_s[i - 18]);
        for (i = 30; i < 36; ++i) z.v[i] = z.v[i] - z.v[i];
        break;
      case 3: /* stop block */
        for (i = 0; i < 6; ++i) z.v[i] = z.v[i] - z.v[i];
        for (i = 6; i < 12; ++i) z.v[i] = IM_MUL(z.v[i], window_s[i - 6]);
        for (i = 18; i < 36; ++i) z.v[i] = IM_MUL(z.v[i], window_l[i]);
        break;
    }

    /* overlap-add: sample[i][sb] = z[i] + overlap[sb][i], overlap[sb][i] = z[18 + i] */
    if (n == 4) {
      for (i = 0; i < 16; i += 4) {
        load_transposed(&overlap[sb][i], 18, &x.v[i]);
        store_transposed(&overlap[sb][i], 18, &z.v[18 + i]);
      }
      for (i = 16; i < 18; ++i) {
        for (k = 0; k < 4; ++k) {
          x.lane[i][k] = overlap[sb + k][i];
          overlap[sb + k][i] = z.lane[18 + i][k];
        }
      }
    } else {
      for (i = 0; i < 18; ++i) {
        for (k = 0; k < n; ++k) {
          x.lane[i][k] = overlap[sb + k][i];
          overlap[sb + k][i] = z.lane[18 + i][k];
        }
      }
    }
    for (i = 0; i < 18; ++i) {
      /* frequency inversion: odd lines of odd subbands negated (sb is even) */
      vec4 s = z.v[i] + x.v[i];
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
}

/* libmad's III_aliasreduce(): the eight butterflies between each pair of subbands. */
IM_ENTRY
void IM_NAME(aliasreduce)(mad_fixed_t xr[576], int lines) {
  static mad_fixed_t const cs[8] = {+MAD_F(0x0db84a81), +MAD_F(0x0e1b9d7f), +MAD_F(0x0f31adcf),
                                    +MAD_F(0x0fbba815), +MAD_F(0x0feda417), +MAD_F(0x0ffc8fc8),
                                    +MAD_F(0x0fff964c), +MAD_F(0x0ffff8d3)};
  static mad_fixed_t const ca[8] = {-MAD_F(0x083b5fe7), -MAD_F(0x078c36d2), -MAD_F(0x05039814),
                                    -MAD_F(0x02e91dd1), -MAD_F(0x0183603a), -MAD_F(0x00a7cb87),
                                    -MAD_F(0x003a2847), -MAD_F(0x000f27b4)};
  mad_fixed_t const* bound = &xr[lines];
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
}
