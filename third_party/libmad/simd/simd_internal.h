/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Inside libmad: the vector kernels of each path and their dispatch (simd_select.c). Include
 * after fixed.h (for mad_fixed_t).
 */
#ifndef MAD_SIMD_INTERNAL_H
#define MAD_SIMD_INTERNAL_H

#include "mad_simd.h"

struct mad_synth;
struct mad_frame;

/* synth.c's synth_full(). */
typedef void mad_simd_synth_fn(struct mad_synth*, struct mad_frame const*, unsigned int,
                               unsigned int);
/* III_decode()'s long-block path for subbands 0 to sblimit - 1, see imdct_vector.h. */
typedef void mad_simd_imdct_l_fn(mad_fixed_t const xr[576], mad_fixed_t overlap[32][18],
                                 mad_fixed_t sample[18][32], unsigned int sblimit,
                                 unsigned int block_type, mad_fixed_t const window_l[36],
                                 mad_fixed_t const window_s[12]);
/* III_decode()'s short-block path; returns the subbands left to the caller, see
 * imdct_s_vector.h. */
typedef unsigned long mad_simd_imdct_s_fn(mad_fixed_t xr[576], unsigned char const* sfbwidth,
                                          unsigned int mixed, mad_fixed_t overlap[32][18],
                                          mad_fixed_t sample[18][32],
                                          mad_fixed_t const window_s[12]);
/* layer3.c's III_aliasreduce(). */
typedef void mad_simd_aliasreduce_fn(mad_fixed_t xr[576], int lines);
/* layer3.c's middle/side stereo of lines 0 to lines - 1 (a multiple of 4). */
typedef void mad_simd_ms_stereo_fn(mad_fixed_t left[576], mad_fixed_t right[576], int lines,
                                   mad_fixed_t invsqrt2);

/* The kernels of a vector path (0 for the scalar path). */
mad_simd_synth_fn* mad_simd_synth(unsigned int path);
mad_simd_imdct_l_fn* mad_simd_imdct_l(unsigned int path);
mad_simd_imdct_s_fn* mad_simd_imdct_s(unsigned int path);
mad_simd_aliasreduce_fn* mad_simd_aliasreduce(unsigned int path);
mad_simd_ms_stereo_fn* mad_simd_ms_stereo(unsigned int path);

/* The count1 quadruples of layer III by the next 10 bits, sign bits included, for count1 table
 * 0 (A) and 1 (B), see huffman_flat.c. An entry holds the number of bits the quadruple takes,
 * code word and signs (bits 0-3), then for each of v, w, x, y (i = 0 to 3) whether it is
 * nonzero (bit 4 + 2 i) and whether it is negative (bit 5 + 2 i): the two bits together,
 * MAD_HUFF_QUAD_SIGN, are 0 for 0, 1 for +1 and 3 for -1. */
extern unsigned short const mad_huff_quad_flat[2][1024];
#define MAD_HUFF_QUAD_BITS(entry) ((entry)&15u)
#define MAD_HUFF_QUAD_NONZERO(entry, i) (((entry) >> (4 + 2 * (i))) & 1u)
#define MAD_HUFF_QUAD_NEGATIVE(entry, i) (((entry) >> (5 + 2 * (i))) & 1u)
#define MAD_HUFF_QUAD_SIGN(entry, i) (((entry) >> (4 + 2 * (i))) & 3u)

/* The big_values pairs by the next 8 bits, for each table_select (0 for the unused tables 4
 * and 14), see huffman_flat.c. An entry with bit 15 set holds x (bits 0-3), y (bits 4-7) and
 * the length of the code word (bits 8-11); one with bit 15 clear holds the number of bits to
 * drop (bits 11-14) and the index of the entry of libmad's table (bits 0-10) at which the walk
 * through it goes on, as in III_huffdecode() after that many bits. */
extern unsigned short const* const mad_huff_pair_flat[32];
#define MAD_HUFF_PAIR_FINAL(entry) ((entry) >> 15)
#define MAD_HUFF_PAIR_X(entry) ((entry)&15u)
#define MAD_HUFF_PAIR_Y(entry) (((entry) >> 4) & 15u)
#define MAD_HUFF_PAIR_BITS(entry) (((entry) >> 8) & 15u)
#define MAD_HUFF_PAIR_WALKED(entry) (((entry) >> 11) & 15u)
#define MAD_HUFF_PAIR_NEXT(entry) ((entry)&0x7ffu)

#define MAD_SIMD_KERNELS(suffix)                    \
  mad_simd_synth_fn mad_synth_full_##suffix;        \
  mad_simd_imdct_l_fn mad_imdct_l_##suffix;         \
  mad_simd_imdct_s_fn mad_imdct_s_##suffix;         \
  mad_simd_aliasreduce_fn mad_aliasreduce_##suffix; \
  mad_simd_ms_stereo_fn mad_ms_stereo_##suffix;
MAD_SIMD_KERNELS(sse2)
MAD_SIMD_KERNELS(sse41)
MAD_SIMD_KERNELS(avx2)
#undef MAD_SIMD_KERNELS
mad_simd_synth_fn mad_synth_full_avx512;

#endif
