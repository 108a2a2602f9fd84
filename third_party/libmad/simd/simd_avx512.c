/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The avx512 path: the avx2 path with the synthesis on 16 lanes (synth_columns.h with SYNTH_ZMM:
 * the window with the 16 subbands of a slot in one register, half the products' instructions,
 * the middle sample in its spare lane, and dct32 on sixteen rows). Its other kernels are the
 * avx2 ones (simd_select.c). x86-64 only: 32-bit x86 has eight vector registers, too few for
 * the window's sums, and keeps the avx2 path.
 */
#include "simd_common.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "lanes8.h"

typedef unsigned int vec16 __attribute__((vector_size(64)));

/* mul8_shift28() (lanes8.h) on sixteen lanes, for a constant c. */
static inline __m512i mul16_shift28(__m512i x, __m512i c) {
  __m512i even = _mm512_srli_epi64(_mm512_mul_epi32(x, c), 28);
  __m512i odd = _mm512_slli_epi64(_mm512_mul_epi32(_mm512_srli_epi64(x, 32), c), 4);

  return _mm512_mask_blend_epi32(0xaaaa, even, odd);
}

#define DCT16_MUL(x, c) ((vec16)mul16_shift28((__m512i)(x), _mm512_set1_epi32(c)))

/* lanes8_above() on sixteen lanes. */
static inline unsigned int lanes16_above(vec16 const v[], unsigned int n,
                                         unsigned long long bound) {
  __m512i sum = _mm512_setzero_si512();
  unsigned int i;

#pragma GCC unroll 32
  for (i = 0; i < n; ++i) {
    __m512i const x = (__m512i)v[i];

    sum =
        _mm512_add_epi32(sum, _mm512_srli_epi32(_mm512_xor_si512(x, _mm512_srai_epi32(x, 31)), 6));
  }
  return _mm512_cmpgt_epi32_mask(sum, _mm512_set1_epi32((int)(bound / 64 - n)));
}

#define SYNTH_ZMM
#define SYNTH_NAME mad_synth_full_avx512
#include "synth_columns.h"
#endif
