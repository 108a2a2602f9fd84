/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * What every vector synthesis file needs first: libmad's headers, the entry attribute, the
 * window table and the vector type of the four-lane dct32.
 */
#ifndef MAD_SIMD_COMMON_H
#define MAD_SIMD_COMMON_H

#ifdef HAVE_CONFIG_H
#include "config.h"
#endif

#include "global.h"

#include "fixed.h"
#include "frame.h"
#include "overflow.h"
#include "synth.h"

#include "simd_internal.h"

#include <emmintrin.h>

/* A 32-bit Windows caller may leave the stack only 4-byte aligned; the vector code spills to
 * it, so the entry points realign it. */
#if defined(__i386__)
#define MAD_SIMD_ENTRY __attribute__((force_align_arg_pointer))
#else
#define MAD_SIMD_ENTRY
#endif

/* libmad's synthesis window, D[17][32], with the 12-bit preshift that synth.c applies when
 * MAD_F_SCALEBITS is defined (FPM_64BIT and FPM_INTEL without OPT_SSO): its products are then
 * floor(x * y / 2^16). */
#define PRESHIFT(x) (MAD_F(x) >> 12)
static mad_fixed_t const D[17][32] = {
#include "D.dat"
};
#undef PRESHIFT

typedef unsigned int vec4 __attribute__((vector_size(16)));

/* The 4x4 block at rows p, p + stride, p + 2 stride, p + 3 stride: out[i] lane k = p[k stride + i].
 */
static inline void load_transposed(mad_fixed_t const* p, unsigned int stride, vec4 out[4]) {
  __m128i r0 = _mm_loadu_si128((__m128i const*)p);
  __m128i r1 = _mm_loadu_si128((__m128i const*)(p + stride));
  __m128i r2 = _mm_loadu_si128((__m128i const*)(p + 2 * stride));
  __m128i r3 = _mm_loadu_si128((__m128i const*)(p + 3 * stride));
  __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);

  out[0] = (vec4)_mm_unpacklo_epi64(t0, t1);
  out[1] = (vec4)_mm_unpackhi_epi64(t0, t1);
  out[2] = (vec4)_mm_unpacklo_epi64(t2, t3);
  out[3] = (vec4)_mm_unpackhi_epi64(t2, t3);
}

/* The inverse: p[k stride + i] = in[i] lane k. */
static inline void store_transposed(mad_fixed_t* p, unsigned int stride, vec4 const in[4]) {
  __m128i r0 = (__m128i)in[0], r1 = (__m128i)in[1], r2 = (__m128i)in[2], r3 = (__m128i)in[3];
  __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
  __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);

  _mm_storeu_si128((__m128i*)p, _mm_unpacklo_epi64(t0, t1));
  _mm_storeu_si128((__m128i*)(p + stride), _mm_unpackhi_epi64(t0, t1));
  _mm_storeu_si128((__m128i*)(p + 2 * stride), _mm_unpacklo_epi64(t2, t3));
  _mm_storeu_si128((__m128i*)(p + 3 * stride), _mm_unpackhi_epi64(t2, t3));
}

/* The lanes (bit k for lane k) whose inputs v[0..n-1], n <= 32, fail libmad's mad_f_within()
 * (overflow.h) with bound: the blocks that must go to libmad's guarded C code. */
static inline unsigned int lanes_above(vec4 const v[], unsigned int n, unsigned long long bound) {
  __m128i sum = _mm_setzero_si128();
  unsigned int i;

  for (i = 0; i < n; ++i) {
    __m128i const x = (__m128i)v[i];

    sum = _mm_add_epi32(sum, _mm_srli_epi32(_mm_xor_si128(x, _mm_srai_epi32(x, 31)), 6));
  }
  return (unsigned int)_mm_movemask_ps(
      _mm_castsi128_ps(_mm_cmpgt_epi32(sum, _mm_set1_epi32((int)(bound / 64 - n)))));
}

#endif
