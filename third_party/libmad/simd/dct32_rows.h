/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The dct32 stage of the vector synthesis files: libmad's dct32 on four subband sample rows at
 * once (dct32_x4), on eight where the path has eight-lane vectors (dct32_x8, when the including
 * file defines vec8, DCT8_MUL and lanes8_above()), on sixteen likewise (dct32_x16: vec16,
 * DCT16_MUL, lanes16_above()), and libmad's guarded dct32 for the rows whose
 * inputs may exceed MAD_DCT32_BOUND. The including file defines dct_mul(x, c), the 4-lane
 * product (see dct32_vector.h), before including this one.
 */

#define DCT_VEC vec4
#define DCT_MUL dct_mul
#define DCT_NAME dct32_x4
#include "dct32_vector.h"
#undef DCT_VEC
#undef DCT_MUL
#undef DCT_NAME

#if defined(DCT8_MUL)
/* Eight rows at once where the path has eight-lane vectors (vec8, DCT8_MUL, lanes8_above()). */
#define DCT_VEC vec8
#define DCT_MUL DCT8_MUL
#define DCT_NAME dct32_x8
#include "dct32_vector.h"
#undef DCT_VEC
#undef DCT_MUL
#undef DCT_NAME
#endif

#if defined(DCT16_MUL)
/* Sixteen rows at once where the path has sixteen-lane vectors (vec16, DCT16_MUL,
 * lanes16_above()). */
#define DCT_VEC vec16
#define DCT_MUL DCT16_MUL
#define DCT_NAME dct32_x16
#include "dct32_vector.h"
#undef DCT_VEC
#undef DCT_MUL
#undef DCT_NAME
#endif

/* For each row k < n of lanes (bit k of above) that may exceed MAD_DCT32_BOUND: libmad's
 * guarded dct32 of row[k] into lo[i * lanes + k], hi[i * lanes + k]. Returns the rows (bit k
 * for row k) that do exceed it. */
static inline unsigned int dct32_c(mad_fixed_t const (*row)[32], unsigned int above, unsigned int n,
                                   unsigned int lanes, mad_fixed_t* lo, mad_fixed_t* hi) {
  mad_fixed_t rlo[16][8], rhi[16][8];
  unsigned int i, k, loud = 0;

  for (k = 0; k < n; ++k) {
    if (!(above >> k & 1)) continue;
    if (mad_dct32(row[k], 0, rlo, rhi)) loud |= 1u << k;
    for (i = 0; i < 16; ++i) {
      lo[i * lanes + k] = rlo[i][0];
      hi[i * lanes + k] = rhi[i][0];
    }
  }
  return loud;
}

/* in[i] lane k = row[k][i] for the four rows from row[0]. */
static inline void load_rows(mad_fixed_t const (*row)[32], vec4 in[32]) {
  unsigned int i;

  for (i = 0; i < 32; i += 4) load_transposed(&row[0][i], 32, &in[i]);
}
