/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Full-rate synthesis for one vector path, shared by the sse2 and sse41 files. It does
 * what libmad's synth_full() does, in the same order per output sample: for each subband sample
 * row s, dct32 of the row into the filter bank at the row's phase, then the 32 windowed sums.
 * dct32 runs on four rows at once; its outputs go into the filter bank one row at a time, just
 * before that row's window, because the window of row s still reads the slot that row s + 1
 * overwrites. A row whose inputs may exceed MAD_DCT32_BOUND takes libmad's guarded dct32
 * (mad_dct32) instead, and while synth->loud says that the filter bank holds such a row's
 * values, the window is libmad's 64-bit one (mad_synth_window_wide), as in synth_full().
 *
 * The including file defines, before including this one:
 *   SYNTH_NAME               the function's name,
 *   dct_mul(x, c)            the 4-lane product for dct32 (see dct32_vector.h),
 *   struct window_ctx, window_init(ctx) and
 *   window(ctx, fe, fx, fo, pe, po, pcm)
 *                            the 32 sums of one row (see synth_full() in synth.c for fe, fx,
 *                            fo, pe and po).
 */

#include "dct32_rows.h"

MAD_SIMD_ENTRY
void SYNTH_NAME(struct mad_synth* synth, struct mad_frame const* frame, unsigned int nch,
                unsigned int ns) {
  struct window_ctx ctx;
  unsigned int ch, s, k, i, n, lanes, phase, above, loud;
  mad_fixed_t* pcm;
  mad_fixed_t(*filter)[2][2][16][8];
  mad_fixed_t const(*sbsample)[36][32];
  vec4 in[32], lo4[16], hi4[16];
  /* dct32's outputs, lo[i * lanes + k] for row i and lane k */
  mad_fixed_t lo[16 * 8], hi[16 * 8];
#if defined(DCT8_MUL)
  vec4 in_hi[32];
  vec8 in8[32], lo8[16], hi8[16];
#endif

  window_init(&ctx);

  for (ch = 0; ch < nch; ++ch) {
    sbsample = &frame->sbsample[ch];
    filter = &synth->filter[ch];
    phase = synth->phase;
    pcm = synth->pcm.samples[ch];

    /* ns is 12, 18 or 36; the last group may run past ns (never past row 35): its extra lanes
     * are computed and not used. */
    for (s = 0; s < ns; s += lanes) {
#if defined(DCT8_MUL)
      if (s + 8 <= ns) {
        load_rows(&(*sbsample)[s], in);
        load_rows(&(*sbsample)[s + 4], in_hi);
        for (i = 0; i < 32; ++i) in8[i] = (vec8)_mm256_set_m128i((__m128i)in_hi[i], (__m128i)in[i]);
        dct32_x8(in8, lo8, hi8);
        for (i = 0; i < 16; ++i) {
          _mm256_storeu_si256((__m256i*)&lo[8 * i], (__m256i)lo8[i]);
          _mm256_storeu_si256((__m256i*)&hi[8 * i], (__m256i)hi8[i]);
        }
        lanes = 8;
        above = lanes8_above(in8, 32, MAD_DCT32_BOUND);
      } else
#endif
      {
        load_rows(&(*sbsample)[s], in);
        dct32_x4(in, lo4, hi4);
        for (i = 0; i < 16; ++i) {
          _mm_storeu_si128((__m128i*)&lo[4 * i], (__m128i)lo4[i]);
          _mm_storeu_si128((__m128i*)&hi[4 * i], (__m128i)hi4[i]);
        }
        lanes = 4;
        above = lanes_above(in, 32, MAD_DCT32_BOUND);
      }

      n = ns - s < lanes ? ns - s : lanes;
      loud = above ? dct32_c(&(*sbsample)[s], above, n, lanes, lo, hi) : 0;
      for (k = 0; k < n; ++k) {
        unsigned int const slot = phase >> 1, half = phase & 1;
        unsigned int const pe = phase & ~1u, po = ((phase - 1) & 0xf) | 1;

        for (i = 0; i < 16; ++i) {
          (*filter)[0][half][i][slot] = lo[i * lanes + k];
          (*filter)[1][half][i][slot] = hi[i * lanes + k];
        }

        if (loud >> k & 1) synth->loud[ch] = MAD_SYNTH_LOUD_ROWS;
        if (synth->loud[ch]) {
          --synth->loud[ch];
          mad_synth_window_wide(&(*filter)[0][half][0], &(*filter)[0][!half][0],
                                &(*filter)[1][!half][0], pe, po, pcm);
        } else {
          window(&ctx, (*filter)[0][half][0], (*filter)[0][!half][0], (*filter)[1][!half][0], pe,
                 po, pcm);
        }
        pcm += 32;
        phase = (phase + 1) % 16;
      }
    }
  }
}
