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

/* The kernels of a vector path (0 for the scalar path). */
mad_simd_synth_fn* mad_simd_synth(unsigned int path);
mad_simd_imdct_l_fn* mad_simd_imdct_l(unsigned int path);
mad_simd_imdct_s_fn* mad_simd_imdct_s(unsigned int path);
mad_simd_aliasreduce_fn* mad_simd_aliasreduce(unsigned int path);

#define MAD_SIMD_KERNELS(suffix)             \
  mad_simd_synth_fn mad_synth_full_##suffix; \
  mad_simd_imdct_l_fn mad_imdct_l_##suffix;  \
  mad_simd_imdct_s_fn mad_imdct_s_##suffix;  \
  mad_simd_aliasreduce_fn mad_aliasreduce_##suffix;
MAD_SIMD_KERNELS(sse2)
MAD_SIMD_KERNELS(sse41)
MAD_SIMD_KERNELS(avx2)
#undef MAD_SIMD_KERNELS

#endif
