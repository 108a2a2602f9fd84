/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The samples of a layer II frame as lanes, one per subband of a channel, for the vector code.
 * Every triplet of a granule has a fixed length, so the bit position of each code is known
 * before any is read: a granule's codes start at start + gr * granule_bits, and a subband's
 * first code lies offset[sb] bits past that, its second and third step[sb] bits after each
 * other (0 for a grouped class, whose one code holds all three). Include after fixed.h (for
 * mad_fixed_t).
 *
 * A lane's three samples are then what layer12.c's II_samples() and II_requantize() give,
 * scaled by the factor of the granule's part (mad_f_mul twice, as libmad):
 *
 * - code 0: the first 32 - drop[0] bits at offset; codes 1 and 2: the first 32 - drop[1] bits
 *   step and 2 step bits after it. A grouped lane has its one code as code 0 and drop[1] = 32,
 *   so its codes 1 and 2 are 0.
 * - degrouping: with t0 = code 0, q(t) = floor(t * inverse / 2^16), sample s = t_s - n * q(t_s)
 *   and t_{s+1} = code s+1 + q(t_s): the digits of the code in base n (each taken modulo n, as
 *   libmad does for a damaged code). inverse = ceil(2^16 / n) gives floor(t / n) exactly for
 *   the grouped classes' codes (n = 3, 5, 9; codes of 5, 7 and 10 bits); an ungrouped lane has
 *   inverse = n = 0, and its samples are its codes.
 * - requantisation: ((sample << shift) ^ 2^31) as a signed number, shifted right by 3 (the
 *   sample of nb = 32 - shift bits with its top bit inverted and sign extended, in the fixed
 *   format), plus D, times C, times factor[part].
 *
 * A lane that carries nothing (no allocation, or past sblimit) is all 0: it reads nothing, and
 * its factor 0 makes its samples 0.
 */
#ifndef MAD_LAYER2_LANES_H
#define MAD_LAYER2_LANES_H

struct mad_layer2_lanes {
  unsigned int offset[32];
  unsigned int step[32];
  unsigned int drop[2][32];
  unsigned int inverse[32];
  unsigned int nlevels[32];
  unsigned int shift[32];
  mad_fixed_t D[32];
  mad_fixed_t C[32];
  mad_fixed_t factor[3][32];
};

/* Writes sbsample[ch][0..35][0..31] for ch < nch from the codes at base (bit positions as
 * above, counted from base). Each triplet is read as 8 bytes from the byte of its first bit
 * on, so 7 bytes past the last triplet's first byte must be readable. Subbands from sblimit on
 * are 0. */
typedef void mad_simd_layer2_fn(unsigned char const* base, unsigned long start,
                                unsigned int granule_bits, unsigned int sblimit,
                                struct mad_layer2_lanes const lanes[2], unsigned int nch,
                                mad_fixed_t sbsample[2][36][32]);

/* The kernel of a path, or 0 when the path has none (libmad's C code then decodes). */
mad_simd_layer2_fn* mad_simd_layer2(unsigned int path);

mad_simd_layer2_fn mad_layer2_samples_avx2;

#endif
