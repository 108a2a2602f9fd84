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
  MAD_SIMD_AVX2 = 3
};
#define MAD_SIMD_PATHS 4

/* Nonzero when this build has the path and the processor (and operating system) can run it. */
int mad_simd_available(unsigned int path);

/* The path mad_synth_init() and mad_frame_init() choose: the best available one, at most
 * MAD_SIMD_LIMIT. */
unsigned int mad_simd_best(void);

/* A short name of the path ("scalar", "sse2", "sse4.1", "avx2"), or 0 for no such path. */
char const* mad_simd_name(unsigned int path);

/* Test hooks: make synth (synthesis) or frame (layer I and II sample decoding, layer III
 * Huffman decoding, alias reduction and long-block IMDCT) use the path from now on; return 0,
 * and change nothing, when the path is not available. Every path keeps libmad's own state
 * layout, so a switch mid-stream is exact too. */
int mad_synth_use_path(struct mad_synth* synth, unsigned int path);
int mad_frame_use_path(struct mad_frame* frame, unsigned int path);

#ifdef __cplusplus
}
#endif

#endif
