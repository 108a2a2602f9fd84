/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Run-time selected vector code for libmad's hot loops.
 *
 * Every code path computes exactly the integers of libmad's own C code in the same fixed-point
 * mode (FPM_64BIT or FPM_INTEL, which both truncate each 32x32-bit product to 32 bits and sum
 * with 32-bit wrap-around), so the PCM does not depend on the path. The path is chosen from the
 * processor's features when a synth or frame record is initialised (mad_synth_init,
 * mad_frame_init) and kept in the record; nothing is stored anywhere else.
 *
 * mad_simd_available() and the *_use_path() hooks exist for tests, which force each path in
 * turn; the plug-in never calls them.
 */
#ifndef MAD_SIMD_H
#define MAD_SIMD_H

#ifdef __cplusplus
extern "C" {
#endif

struct mad_synth;
struct mad_frame;

enum mad_simd_path {
  MAD_SIMD_SCALAR = 0, /* libmad's C code */
  MAD_SIMD_SSE2 = 1,
  MAD_SIMD_SSE41 = 2,
  MAD_SIMD_AVX2 = 3,
  MAD_SIMD_AVX512 = 4 /* avx2 with a 16-lane synthesis window (AVX-512F and VL; x86-64 only) */
};
#define MAD_SIMD_PATHS 5

/* Nonzero when this build has the path and the processor (and operating system) can run it. */
int mad_simd_available(unsigned int path);

/* The path mad_synth_init() and mad_frame_init() choose: the best available one, at most
 * MAD_SIMD_LIMIT. Each call asks cpuid again: a caller that sets up several records asks once
 * and hands the answer to mad_frame_init_path() and mad_synth_init_path() (mad.h, patch 0023). */
unsigned int mad_simd_best(void);

/* A short name of the path ("scalar", "sse2", "sse4.1", "avx2", "avx512"), or 0 for no such
 * path. */
char const* mad_simd_name(unsigned int path);

/* Test hooks: make synth (synthesis) or frame (layer I and II sample decoding, layer III
 * Huffman decoding, alias reduction and long-block IMDCT) use the path from now on; return 0,
 * and change nothing, when the path is not available. Every path keeps libmad's own state
 * layout, so a switch mid-stream is exact too. */
int mad_synth_use_path(struct mad_synth* synth, unsigned int path);
int mad_frame_use_path(struct mad_frame* frame, unsigned int path);

/* Test hook of layer III's wide form (libmad's overflow.h): every granule of frame takes it from
 * now on, not only those with lines beyond its threshold or after one; 0 when the frame's overlap
 * cannot be allocated. Within libmad's range the wide form gives libmad's bits. */
int mad_frame_always_wide(struct mad_frame* frame);

/* Test hooks of the overflow guards of libmad's inverse transforms (libmad's overflow.h, which
 * states the bounds and declares these for libmad itself; include after mad.h or fixed.h): the
 * guarded long-block IMDCT with windowing, short-block IMDCT with windowing and dct32 (nonzero
 * for a row above its bound), as libmad computes them, and the 64-bit, saturating paths that
 * they take above their bounds, whatever the inputs. Within a bound the two give the same bits. */
void mad_imdct_l(mad_fixed_t const x[18], mad_fixed_t z[36], unsigned int block_type);
void mad_imdct_s(mad_fixed_t const x[18], mad_fixed_t z[36]);
int mad_dct32(mad_fixed_t const in[32], unsigned int slot, mad_fixed_t lo[16][8],
              mad_fixed_t hi[16][8]);
void mad_imdct_l_wide(mad_fixed_t const x[18], mad_fixed_t z[36], unsigned int block_type);
void mad_imdct_s_wide(mad_fixed_t const x[18], mad_fixed_t z[36]);
void mad_dct32_wide(mad_fixed_t const in[32], unsigned int slot, mad_fixed_t lo[16][8],
                    mad_fixed_t hi[16][8]);

#ifdef __cplusplus
}
#endif

#endif
