/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Full-rate synthesis with the window computed across subbands (avx2): libmad's synth_full(),
 * the same products and sums in the same order per output sample as synth_vector.h's (dct32 of
 * a row into the filter bank just before that row's window), but eight output samples per
 * register instead of the eight products of one sample. Each window sum is  sum over slots k of
 * f[sb][k] * D[sb][j(k)], where the index j(k) depends on the phase and k, not on sb; so with the
 * filter bank held slot by slot (columns: the 16 subbands of one slot side by side) and D held
 * index by index (window_columns.dat, D transposed), the eight sums of subbands sb..sb+7 are plain
 * vertical sums, with no shuffles and no horizontal additions. Each product is floor(f * d / 2^16),
 * kept as the 64-bit product with its low 16 bits cleared, so the 64-bit sums hold libmad's
 * 32-bit sums in their bits 16 to 47.
 *
 * The columns are a copy of the filter bank made on entry and written back on return, so
 * libmad's own layout in struct mad_synth stays the state between calls (and between paths).
 * A row that needs libmad's 64-bit window (synth->loud) writes the columns back first.
 *
 * The including file defines SYNTH_NAME (the function's name), vec8, DCT8_MUL and
 * lanes8_above() (eight lanes) and dct_mul() (four lanes, for the last rows of a frame) before
 * this; see dct32_rows.h.
 */

#include "dct32_rows.h"

/* DC[j][g][p]: D[8g + p + 2i][j] in the even 32-bit lanes (i = 0 to 3) and 0 in the odd ones,
 * the factors of vpmuldq for the subbands of parity p in the group of subbands 8g to 8g + 7. */
#define PRESHIFT(x) (MAD_F(x) >> 12)
static mad_fixed_t const DC[32][2][2][8] __attribute__((aligned(32))) = {
#include "window_columns.dat"
};
#undef PRESHIFT

/* The filter bank of one channel by slots: even[h][k][sb] = filter[0][h][sb][k], and
 * odd[h][k][1 + sb] = filter[1][h][sb][k] with odd[h][k][0] = filter[0][h][0][k]: shifted by one
 * subband, the odd half's value that meets D[sb] in the window is at index sb, for sb = 0 too
 * (the sum of subband 0 takes filter[0] where the others take filter[1][sb - 1]). The rows of
 * odd are 24 long, whole 32-byte lines; 17 to 23 are not used. */
struct columns {
  mad_fixed_t even[2][8][16] __attribute__((aligned(32)));
  mad_fixed_t odd[2][8][24] __attribute__((aligned(32)));
};

#define LOADU(p) _mm256_loadu_si256((__m256i const*)(p))
#define STOREU(p, v) _mm256_storeu_si256((__m256i*)(p), (v))

/* c[j] lane i = r[i] lane j. */
static inline void transpose8(__m256i const r[8], __m256i c[8]) {
  __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]), t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]), t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]), t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]), t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  __m256i u0 = _mm256_unpacklo_epi64(t0, t2), u1 = _mm256_unpackhi_epi64(t0, t2);
  __m256i u2 = _mm256_unpacklo_epi64(t1, t3), u3 = _mm256_unpackhi_epi64(t1, t3);
  __m256i u4 = _mm256_unpacklo_epi64(t4, t6), u5 = _mm256_unpackhi_epi64(t4, t6);
  __m256i u6 = _mm256_unpacklo_epi64(t5, t7), u7 = _mm256_unpackhi_epi64(t5, t7);

  c[0] = _mm256_permute2x128_si256(u0, u4, 0x20);
  c[1] = _mm256_permute2x128_si256(u1, u5, 0x20);
  c[2] = _mm256_permute2x128_si256(u2, u6, 0x20);
  c[3] = _mm256_permute2x128_si256(u3, u7, 0x20);
  c[4] = _mm256_permute2x128_si256(u0, u4, 0x31);
  c[5] = _mm256_permute2x128_si256(u1, u5, 0x31);
  c[6] = _mm256_permute2x128_si256(u2, u6, 0x31);
  c[7] = _mm256_permute2x128_si256(u3, u7, 0x31);
}

/* The 8x8 block at src (rows src_stride apart) transposed to dst (rows dst_stride apart). */
static inline void transpose_block(mad_fixed_t const* src, unsigned int src_stride,
                                   mad_fixed_t* dst, unsigned int dst_stride) {
  __m256i r[8], c[8];
  unsigned int i;

  for (i = 0; i < 8; ++i) r[i] = LOADU(src + i * src_stride);
  transpose8(r, c);
  for (i = 0; i < 8; ++i) STOREU(dst + i * dst_stride, c[i]);
}

static void columns_from_filter(struct columns* c, mad_fixed_t const (*filter)[2][16][8]) {
  unsigned int h, g, k;

  for (h = 0; h < 2; ++h) {
    for (g = 0; g < 16; g += 8) {
      transpose_block(filter[0][h][g], 8, &c->even[h][0][g], 16);
      transpose_block(filter[1][h][g], 8, &c->odd[h][0][1 + g], 24);
    }
    for (k = 0; k < 8; ++k) c->odd[h][k][0] = c->even[h][k][0];
  }
}

static void columns_to_filter(struct columns const* c, mad_fixed_t (*filter)[2][16][8]) {
  unsigned int h, g;

  for (h = 0; h < 2; ++h) {
    for (g = 0; g < 16; g += 8) {
      transpose_block(&c->even[h][0][g], 16, filter[0][h][g], 8);
      transpose_block(&c->odd[h][0][1 + g], 24, filter[1][h][g], 8);
    }
  }
}

#define WINDOW_LO 1 /* samples 0 to 15 */
#define WINDOW_HI 2 /* samples 17 to 31 (and a sum for sb 0, not used) */

/* acc[0] and acc[1] (the even and odd subbands of a group) plus or minus the products of x
 * (x1: x shifted down by one lane in each 64-bit pair) with the factors at d, each taken at the
 * even lanes of x and d, with its low 16 bits cleared. */
static inline void window_terms(__m256i acc[2], __m256i x, __m256i x1, mad_fixed_t const (*d)[8],
                                int minus) {
  __m256i const keep = _mm256_set1_epi64x(~(long long)0xffff);
  __m256i const p0 =
      _mm256_and_si256(_mm256_mul_epi32(x, _mm256_load_si256((__m256i const*)d[0])), keep);
  __m256i const p1 =
      _mm256_and_si256(_mm256_mul_epi32(x1, _mm256_load_si256((__m256i const*)d[1])), keep);

  acc[0] = minus ? _mm256_sub_epi64(acc[0], p0) : _mm256_add_epi64(acc[0], p0);
  acc[1] = minus ? _mm256_sub_epi64(acc[1], p1) : _mm256_add_epi64(acc[1], p1);
}

/* The terms of one slot: e (even half) and o (odd half) with the factors of sample sb (lo: e
 * minus o) and of sample 32 - sb (hi: e plus o), for the sides in sides. */
static inline void window_slot(__m256i lo[2], __m256i hi[2], __m256i e, __m256i o,
                               mad_fixed_t const (*lo_e)[8], mad_fixed_t const (*lo_o)[8],
                               mad_fixed_t const (*hi_e)[8], mad_fixed_t const (*hi_o)[8],
                               unsigned int sides) {
  __m256i const e1 = _mm256_srli_epi64(e, 32), o1 = _mm256_srli_epi64(o, 32);

  if (sides & WINDOW_LO) window_terms(lo, e, e1, lo_e, 0);
  if (sides & WINDOW_HI) window_terms(hi, e, e1, hi_e, 0);
  if (sides & WINDOW_LO) window_terms(lo, o, o1, lo_o, 1);
  if (sides & WINDOW_HI) window_terms(hi, o, o1, hi_o, 0);
}

/* The sums of subbands 8g to 8g + 7 over the eight slots, for the sides in sides. Slot k meets
 * D[sb][pe + j] in sample sb, j = 0 for k = 0 and 16 - 2k for the others, and D[sb][15 - pe + 2k]
 * in sample 32 - sb; the odd half the same with po. */
static inline void window_slots(__m256i lo[2], __m256i hi[2], mad_fixed_t const (*fe)[16],
                                mad_fixed_t const (*fo)[24], unsigned int g, unsigned int pe,
                                unsigned int po, unsigned int sides) {
  mad_fixed_t const(*lo_e)[8] = DC[pe + 14][g], (*lo_o)[8] = DC[po + 14][g];
  mad_fixed_t const(*hi_e)[8] = DC[15 - pe][g], (*hi_o)[8] = DC[15 - po][g];
  __m256i e = _mm256_load_si256((__m256i const*)&fe[0][8 * g]);
  __m256i o = _mm256_load_si256((__m256i const*)&fo[0][8 * g]);
  unsigned int k;

  window_slot(lo, hi, e, o, DC[pe][g], DC[po][g], hi_e, hi_o, sides);
  /* DC[x + 1][g] lies 2 * 2 rows of 8 after DC[x][g]: the next slot's factors are 2 indices on */
  for (k = 1; k < 8; ++k) {
    e = _mm256_load_si256((__m256i const*)&fe[k][8 * g]);
    o = _mm256_load_si256((__m256i const*)&fo[k][8 * g]);
    hi_e += 2 * 2 * 2;
    hi_o += 2 * 2 * 2;
    window_slot(lo, hi, e, o, lo_e, lo_o, hi_e, hi_o, sides);
    lo_e -= 2 * 2 * 2;
    lo_o -= 2 * 2 * 2;
  }
}

#if defined(__i386__)
/* The sums of window_slots() for both sides, shaped for the eight vector registers of 32-bit
 * x86: the four sums and two temporaries are all it keeps in registers. Each factor is loaded
 * into a register and meets its filter-bank values in memory, the odd subbands' values by a load
 * one lane on (their vpmuldq lanes, the even ones, then hold them), so no shifted copy of the
 * inputs is made or kept; and each product is shifted down by 16 instead of having its low 16
 * bits cleared, which needs no mask register: the low 32 bits of a 64-bit sum of the shifted
 * products are the same as bits 16 to 47 of the sum of the cleared ones, the sums the window
 * takes. The odd subbands' sums are in their lanes' low halves too. */
static inline void window_add_i386(__m256i* sum, mad_fixed_t const* f, mad_fixed_t const (*d)[8],
                                   int minus) {
  __m256i const p =
      _mm256_srli_epi64(_mm256_mul_epi32(_mm256_load_si256((__m256i const*)d), LOADU(f)), 16);

  *sum = minus ? _mm256_sub_epi64(*sum, p) : _mm256_add_epi64(*sum, p);
  /* each product into its sum at once: left to itself, gcc reassociates the sums and keeps
   * many products at a time, which spills */
  __asm__("" : "+x"(*sum));
}

static inline void window_sums_i386(__m256i lo[2], __m256i hi[2], mad_fixed_t const (*fe)[16],
                                    mad_fixed_t const (*fo)[24], unsigned int g, unsigned int pe,
                                    unsigned int po) {
  /* DC[x + j][g] is DC[x][g] + 4 j: four base addresses, the rest constant offsets */
  mad_fixed_t const(*const lo_e)[8] = DC[pe][g], (*const lo_o)[8] = DC[po][g];
  mad_fixed_t const(*const hi_e)[8] = DC[15 - pe][g], (*const hi_o)[8] = DC[15 - po][g];
  unsigned int k;

#pragma GCC unroll 8
  for (k = 0; k < 8; ++k) {
    /* slot k meets D[sb][pe + j] in sample sb (j = 0 for k = 0, else 16 - 2k) and
     * D[sb][15 - pe + 2k] in sample 32 - sb; the odd half the same with po */
    unsigned int const j = k ? 16 - 2 * k : 0;
    mad_fixed_t const* const e = &fe[k][8 * g];
    mad_fixed_t const* const o = &fo[k][8 * g];

    window_add_i386(&lo[0], e, lo_e + 4 * j, 0);
    window_add_i386(&lo[1], e + 1, lo_e + 4 * j + 1, 0);
    window_add_i386(&hi[0], e, hi_e + 8 * k, 0);
    window_add_i386(&hi[1], e + 1, hi_e + 8 * k + 1, 0);
    window_add_i386(&lo[0], o, lo_o + 4 * j, 1);
    window_add_i386(&lo[1], o + 1, lo_o + 4 * j + 1, 1);
    window_add_i386(&hi[0], o, hi_o + 8 * k, 0);
    window_add_i386(&hi[1], o + 1, hi_o + 8 * k + 1, 0);
  }
}
#endif

#if defined(SYNTH_ZMM)
/* DZ[j][p]: D[p + 2i][j] in the even 32-bit lanes (i = 0 to 7) and 0 in the odd ones: the
 * factors of vpmuldq on 16 lanes for the subbands of parity p, all 16 subbands of a slot in one
 * register (window_lanes.dat, generated like window_columns.dat). */
#define PRESHIFT(x) (MAD_F(x) >> 12)
static mad_fixed_t const DZ[32][2][16] __attribute__((aligned(64))) = {
#include "window_lanes.dat"
};
#undef PRESHIFT

/* DM[po / 2][k]: DZ[15 - po + 2k][0] but for lane 0, D[16][po + j] (j = 0 for k = 0, else
 * 16 - 2k): the odd half's slot k meets these in sample 32 - sb, and in the middle sample with
 * its subband 16, where subband 0 makes no sample (window_middle.dat). */
#define PRESHIFT(x) (MAD_F(x) >> 12)
static mad_fixed_t const DM[8][8][16] __attribute__((aligned(64))) = {
#include "window_middle.dat"
};
#undef PRESHIFT

/* acc[0] and acc[1] plus or minus the products of x with the factors d0 and of x1 (x shifted
 * down by one lane in each 64-bit pair) with d1, each with its low 16 bits cleared; the 64-bit
 * lanes of the first not in even are 0. */
static inline void window_terms16(__m512i acc[2], __m512i x, __m512i x1, mad_fixed_t const* d0,
                                  mad_fixed_t const* d1, __mmask8 even, int minus) {
  __m512i const keep = _mm512_set1_epi64(~(long long)0xffff);
  __m512i const p0 = _mm512_and_si512(_mm512_maskz_mul_epi32(even, x, _mm512_load_si512(d0)), keep);
  __m512i const p1 = _mm512_and_si512(_mm512_mul_epi32(x1, _mm512_load_si512(d1)), keep);

  acc[0] = minus ? _mm512_sub_epi64(acc[0], p0) : _mm512_add_epi64(acc[0], p0);
  acc[1] = minus ? _mm512_sub_epi64(acc[1], p1) : _mm512_add_epi64(acc[1], p1);
}

/* The 32 sums of one row, 16 subbands a register: window_slots() on both groups at once, and
 * the middle sample in the lane of subband 0 of sample 32 - sb, which is no sample: there the
 * even half's terms are left out and the odd half's subband 16 meets DM's factors. */
static inline void window(mad_fixed_t const (*fe)[16], mad_fixed_t const (*fo)[24], unsigned int pe,
                          unsigned int po, mad_fixed_t* pcm) {
  /* lane i of the upper half: sample 32 - i of hi for i = 1 to 15, lane 0 the middle sample */
  __m512i const rev = _mm512_setr_epi32(0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  __m512i lo[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
  __m512i hi[2] = {_mm512_setzero_si512(), _mm512_setzero_si512()};
  /* base addresses, the rest constant offsets */
  mad_fixed_t const(*const lo_e)[2][16] = &DZ[pe], (*const lo_o)[2][16] = &DZ[po];
  mad_fixed_t const(*const hi_e)[2][16] = &DZ[15 - pe], (*const hi_o)[2][16] = &DZ[15 - po];
  mad_fixed_t const(*const mid)[16] = DM[po >> 1];
  __m512i l, h;
  unsigned int k;

  for (k = 0; k < 8; ++k) {
    /* slot k meets D[sb][pe + j] in sample sb (j = 0 for k = 0, else 16 - 2k) and
     * D[sb][15 - pe + 2k] in sample 32 - sb; the odd half the same with po */
    unsigned int const j = k ? 16 - 2 * k : 0;
    __m512i const e = _mm512_loadu_si512(fe[k]), o = _mm512_loadu_si512(fo[k]);
    __m512i const e1 = _mm512_srli_epi64(e, 32), o1 = _mm512_srli_epi64(o, 32);
    /* o with subband 16 in lane 0 */
    __m512i const o16 = _mm512_mask_loadu_epi32(o, 1, &fo[k][16]);

    window_terms16(lo, e, e1, lo_e[j][0], lo_e[j][1], 0xff, 0);
    window_terms16(hi, e, e1, hi_e[2 * k][0], hi_e[2 * k][1], 0xfe, 0);
    window_terms16(lo, o, o1, lo_o[j][0], lo_o[j][1], 0xff, 1);
    window_terms16(hi, o16, o1, mid[k], hi_o[2 * k][1], 0xff, 0);
  }
  l = _mm512_mask_blend_epi32(0xaaaa, _mm512_srli_epi64(lo[0], 16), _mm512_slli_epi64(lo[1], 16));
  h = _mm512_mask_blend_epi32(0xaaaa, _mm512_srli_epi64(hi[0], 16), _mm512_slli_epi64(hi[1], 16));
  /* the middle sample is the negated sum */
  h = _mm512_mask_sub_epi32(h, 1, _mm512_setzero_si512(), h);
  _mm512_storeu_si512(pcm, l);
  _mm512_storeu_si512(pcm + 16, _mm512_permutexvar_epi32(rev, h));
}
#else
/* The middle sample, subband 16, from the odd half alone (scalar: its eight products run on the
 * integer ports beside the vector window). */
static inline mad_fixed_t middle_sample(mad_fixed_t const (*fo)[24], unsigned int po) {
  mad_fixed_t mid = 0;
  unsigned int k;

  for (k = 0; k < 8; ++k)
    mid -= (mad_fixed_t)(((mad_fixed64_t)fo[k][16] * D[16][po + ((16 - 2 * k) & 15)]) >> 16);
  return mid;
}

/* The 32 sums of one row: fe = even[half], fo = odd[!half]. */
static inline void window(mad_fixed_t const (*fe)[16], mad_fixed_t const (*fo)[24], unsigned int pe,
                          unsigned int po, mad_fixed_t* pcm) {
  __m256i const rev = _mm256_setr_epi32(0, 7, 6, 5, 4, 3, 2, 1);
  __m256i lo[2], hi[2], x, y;
  unsigned int g;
  mad_fixed_t mid;

  for (g = 0; g < 2; ++g) {
    __m256i l[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};
    __m256i h[2] = {_mm256_setzero_si256(), _mm256_setzero_si256()};

#if defined(__i386__)
    window_sums_i386(l, h, fe, fo, g, pe, po);
    lo[g] = _mm256_blend_epi32(l[0], _mm256_slli_epi64(l[1], 32), 0xaa);
    hi[g] = _mm256_blend_epi32(h[0], _mm256_slli_epi64(h[1], 32), 0xaa);
#else
    window_slots(l, h, fe, fo, g, pe, po, WINDOW_LO | WINDOW_HI);
    lo[g] = _mm256_blend_epi32(_mm256_srli_epi64(l[0], 16), _mm256_slli_epi64(l[1], 16), 0xaa);
    hi[g] = _mm256_blend_epi32(_mm256_srli_epi64(h[0], 16), _mm256_slli_epi64(h[1], 16), 0xaa);
#endif
  }

  mid = middle_sample(fo, po);

  /* sb 1 to 15 of hi are samples 31 to 17; lane 0 of hi[1] (sb 8) is sample 24 */
  x = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(hi[0], rev), hi[1], 0x01);
  y = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(hi[1], rev), _mm256_set1_epi32(mid), 0x01);
  STOREU(pcm, lo[0]);
  STOREU(pcm + 8, lo[1]);
  STOREU(pcm + 16, y);
  STOREU(pcm + 24, x);
}
#endif

/* in[j] lane k = row[k][i + j] for the eight rows from row[0] and j < 8. */
static inline void load_rows8(mad_fixed_t const (*row)[32], unsigned int i, vec8 in[8]) {
  __m256i r[8], c[8];
  unsigned int k;

  for (k = 0; k < 8; ++k) r[k] = LOADU(&row[k][i]);
  transpose8(r, c);
  for (k = 0; k < 8; ++k) in[k] = (vec8)c[k];
}

/* rows[k][i] = v[i] lane k: dct32's outputs of eight rows (lane k for row k), row by row. */
static inline void rows8(vec8 const v[16], mad_fixed_t rows[8][16]) {
  __m256i c[8];
  unsigned int k, g;

  for (g = 0; g < 16; g += 8) {
    transpose8((__m256i const*)&v[g], c);
    for (k = 0; k < 8; ++k) STOREU(&rows[k][g], c[k]);
  }
}

#if defined(SYNTH_ZMM)
#define SYNTH_ROWS 16
/* rows8() on sixteen lanes: rows[k][i] = v[i] lane k. */
static inline void rows16(vec16 const v[16], mad_fixed_t rows[16][16]) {
  vec8 half[16];
  unsigned int i;

  for (i = 0; i < 16; ++i) half[i] = (vec8)_mm512_castsi512_si256((__m512i)v[i]);
  rows8(half, &rows[0]);
  for (i = 0; i < 16; ++i) half[i] = (vec8)_mm512_extracti64x4_epi64((__m512i)v[i], 1);
  rows8(half, &rows[8]);
}

/* dct32 of the sixteen rows from row[0] into rows_lo[k] and rows_hi[k] (row k), from libmad's
 * guarded dct32 for the rows that may exceed MAD_DCT32_BOUND; returns the rows (bit k for row k)
 * that do exceed it. */
static inline unsigned int dct32_rows16(mad_fixed_t const (*row)[32], mad_fixed_t rows_lo[16][16],
                                        mad_fixed_t rows_hi[16][16]) {
  vec8 a[32], b[32];
  vec16 in[32], lo16[16], hi16[16];
  unsigned int i, above, loud = 0;

  for (i = 0; i < 32; i += 8) {
    load_rows8(row, i, &a[i]);
    load_rows8(row + 8, i, &b[i]);
  }
  for (i = 0; i < 32; ++i)
    in[i] = (vec16)_mm512_inserti64x4(_mm512_castsi256_si512((__m256i)a[i]), (__m256i)b[i], 1);
  dct32_x16(in, lo16, hi16);
  above = lanes16_above(in, 32, MAD_DCT32_BOUND);
  if (above) {
    mad_fixed_t lo[16 * 16], hi[16 * 16];

    for (i = 0; i < 16; ++i) {
      _mm512_storeu_si512(&lo[16 * i], (__m512i)lo16[i]);
      _mm512_storeu_si512(&hi[16 * i], (__m512i)hi16[i]);
    }
    loud = dct32_c(row, above, 16, 16, lo, hi);
    for (i = 0; i < 16; ++i) {
      lo16[i] = (vec16)_mm512_loadu_si512(&lo[16 * i]);
      hi16[i] = (vec16)_mm512_loadu_si512(&hi[16 * i]);
    }
  }
  rows16(lo16, rows_lo);
  rows16(hi16, rows_hi);
  return loud;
}
#else
#define SYNTH_ROWS 8
#endif

MAD_SIMD_ENTRY
void SYNTH_NAME(struct mad_synth* synth, struct mad_frame const* frame, unsigned int nch,
                unsigned int ns) {
  struct columns c;
  unsigned int ch, s, k, i, n, lanes, phase, above, loud;
  mad_fixed_t* pcm;
  mad_fixed_t(*filter)[2][2][16][8];
  mad_fixed_t const(*sbsample)[36][32];
  vec4 in[32], lo4[16], hi4[16];
  vec8 in8[32], lo8[16], hi8[16];
  /* dct32's outputs where rows are guarded, lo[i * lanes + k] for subband i and row k; then
   * row by row */
  mad_fixed_t lo[16 * 8], hi[16 * 8];
  mad_fixed_t row_lo[SYNTH_ROWS][16] __attribute__((aligned(32)));
  mad_fixed_t row_hi[SYNTH_ROWS][16] __attribute__((aligned(32)));

  for (ch = 0; ch < nch; ++ch) {
    sbsample = &frame->sbsample[ch];
    filter = &synth->filter[ch];
    phase = synth->phase;
    pcm = synth->pcm.samples[ch];
    columns_from_filter(&c, *filter);

    /* ns is 12, 18 or 36; the last group may run past ns (never past row 35): its extra lanes
     * are computed and not used. */
    for (s = 0; s < ns; s += lanes) {
#if defined(SYNTH_ZMM)
      if (s + 16 <= ns) {
        loud = dct32_rows16(&(*sbsample)[s], row_lo, row_hi);
        lanes = n = 16;
      } else
#endif
      {
        if (s + 8 <= ns) {
          for (i = 0; i < 32; i += 8) load_rows8(&(*sbsample)[s], i, &in8[i]);
          dct32_x8(in8, lo8, hi8);
          lanes = 8;
          above = lanes8_above(in8, 32, MAD_DCT32_BOUND);
        } else {
          load_rows(&(*sbsample)[s], in);
          dct32_x4(in, lo4, hi4);
          lanes = 4;
          above = lanes_above(in, 32, MAD_DCT32_BOUND);
        }
        n = ns - s < lanes ? ns - s : lanes;

        loud = 0;
        if (above) {
          /* the rows that may exceed the bound from libmad's guarded dct32 instead */
          for (i = 0; i < 16; ++i) {
            if (lanes == 8) {
              STOREU(&lo[8 * i], (__m256i)lo8[i]);
              STOREU(&hi[8 * i], (__m256i)hi8[i]);
            } else {
              _mm_storeu_si128((__m128i*)&lo[4 * i], (__m128i)lo4[i]);
              _mm_storeu_si128((__m128i*)&hi[4 * i], (__m128i)hi4[i]);
            }
          }
          loud = dct32_c(&(*sbsample)[s], above, n, lanes, lo, hi);
          for (i = 0; i < 16; ++i) {
            if (lanes == 8) {
              lo8[i] = (vec8)LOADU(&lo[8 * i]);
              hi8[i] = (vec8)LOADU(&hi[8 * i]);
            } else {
              lo4[i] = (vec4)_mm_loadu_si128((__m128i const*)&lo[4 * i]);
              hi4[i] = (vec4)_mm_loadu_si128((__m128i const*)&hi[4 * i]);
            }
          }
        }
        if (lanes == 8) {
          rows8(lo8, row_lo);
          rows8(hi8, row_hi);
        } else {
          for (i = 0; i < 16; i += 4) {
            store_transposed(&row_lo[0][i], 16, &lo4[i]);
            store_transposed(&row_hi[0][i], 16, &hi4[i]);
          }
        }
      }

      for (k = 0; k < n; ++k) {
        unsigned int const slot = phase >> 1, half = phase & 1;
        unsigned int const pe = phase & ~1u, po = ((phase - 1) & 0xf) | 1;

        STOREU(&c.even[half][slot][0], LOADU(&row_lo[k][0]));
        STOREU(&c.even[half][slot][8], LOADU(&row_lo[k][8]));
        STOREU(&c.odd[half][slot][1], LOADU(&row_hi[k][0]));
        STOREU(&c.odd[half][slot][9], LOADU(&row_hi[k][8]));
        c.odd[half][slot][0] = row_lo[k][0];

        if (loud >> k & 1) synth->loud[ch] = MAD_SYNTH_LOUD_ROWS;
        if (synth->loud[ch]) {
          --synth->loud[ch];
          columns_to_filter(&c, *filter);
          mad_synth_window_wide(&(*filter)[0][half][0], &(*filter)[0][!half][0],
                                &(*filter)[1][!half][0], pe, po, pcm);
        } else {
          window(c.even[half], c.odd[!half], pe, po, pcm);
        }
        pcm += 32;
        phase = (phase + 1) % 16;
      }
    }
    columns_to_filter(&c, *filter);
  }
}

#undef SYNTH_ROWS
#undef WINDOW_LO
#undef WINDOW_HI
#undef LOADU
#undef STOREU
