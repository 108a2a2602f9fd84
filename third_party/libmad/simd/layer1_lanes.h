/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The samples of a layer I frame as lanes, one per subband of a channel, for the vector code.
 * Every block of a frame has the same codes, in the order the allocations give, so the bit
 * position of each code is known before any is read: block s's codes start at start + s *
 * block_bits, and a subband's code lies offset[sb] bits past that (the two channels of a
 * subband from the joint stereo bound on share one code, and so one offset). Include after
 * fixed.h (for mad_fixed_t).
 *
 * A lane's sample is then what layer12.c's I_requantize() gives, scaled by the scale factor
 * (mad_f_mul twice, as libmad): the code of nb = 32 - shift bits as the top bits of a word,
 * its top bit inverted, as a signed number shifted right by 3 (the code with its top bit
 * inverted and sign extended, in the fixed format), plus D, times C, times factor.
 *
 * A lane without an allocation has shift 32 (it takes no bit of the word) and C and factor 0,
 * so its samples are 0.
 */
#ifndef MAD_LAYER1_LANES_H
#define MAD_LAYER1_LANES_H

struct mad_layer1_lanes {
  unsigned int offset[32];
  unsigned int shift[32];
  mad_fixed_t D[32];
  mad_fixed_t C[32];
  mad_fixed_t factor[32];
};

/* Writes sbsample[ch][0..11][0..31] for ch < nch from the codes at base (bit positions as above,
 * counted from base). Each code is read as 4 bytes from the byte of its first bit on (a lane
 * without an allocation reads them at its offset too), so 3 bytes past the byte of the last
 * code's end must be readable. */
typedef void mad_simd_layer1_fn(unsigned char const* base, unsigned long start,
                                unsigned int block_bits, struct mad_layer1_lanes const lanes[2],
                                unsigned int nch, mad_fixed_t sbsample[2][36][32]);

/* The kernel of a path, or 0 when the path has none (libmad's C code then decodes). */
mad_simd_layer1_fn* mad_simd_layer1(unsigned int path);

mad_simd_layer1_fn mad_layer1_samples_avx2;

#endif
