/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * Processor feature detection and the choice of code path. Nothing here keeps state: each
 * question is answered from cpuid (and xgetbv) again.
 */
#ifdef HAVE_CONFIG_H
#include "config.h"
#endif

#include "global.h"

#include "fixed.h"
#include "frame.h"
#include "synth.h"

#include "layer1_lanes.h"
#include "layer2_lanes.h"
#include "simd_internal.h"

#include <cpuid.h>

#ifndef MAD_SIMD_LIMIT
#define MAD_SIMD_LIMIT MAD_SIMD_AVX512
#endif

/* XCR0's bits for the SSE and AVX register state, and for AVX-512's (opmask, the upper halves
 * of zmm0-15, zmm16-31). */
#define XCR0_SSE_AVX 0x06u
#define XCR0_AVX512 0xe0u

/* xgetbv with ecx = 0: XCR0, whose bits say which register state the system saves. */
static unsigned int xcr0(void) {
  unsigned int lo, hi;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(lo), "=d"(hi) : "c"(0));
  (void)hi;
  return lo;
}

/* The available paths as bits (1 << path), from three cpuid and one xgetbv. cpuid may trap to
 * a hypervisor and take microseconds, so it is asked when a record is set up, never per
 * frame. */
static unsigned int available_paths(void) {
  /* __get_cpuid_max also checks, on 32-bit x86, that there is a cpuid instruction at all. */
  unsigned int const max = __get_cpuid_max(0, 0);
  unsigned int a, b, c, d, paths = 1u << MAD_SIMD_SCALAR;

  if (max < 1) return paths;
  __cpuid(1, a, b, c, d);
  if (!(d & bit_SSE2)) return paths;
  paths |= 1u << MAD_SIMD_SSE2;
  if (c & bit_SSE4_1) paths |= 1u << MAD_SIMD_SSE41;
  /* AVX2: OSXSAVE and AVX in leaf 1, the saved state, then AVX2 in leaf 7; AVX-512F with its
   * VL (the avx512 file is compiled with both) and their state saved, on x86-64 (the only build
   * with its kernel). */
  if ((c & bit_OSXSAVE) && (c & bit_AVX) && max >= 7) {
    unsigned int const saved = xcr0();

    if ((saved & XCR0_SSE_AVX) != XCR0_SSE_AVX) return paths;
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & bit_AVX2)) return paths;
    paths |= 1u << MAD_SIMD_AVX2;
#if defined(__x86_64__)
    if ((b & bit_AVX512F) && (b & bit_AVX512VL) && (saved & XCR0_AVX512) == XCR0_AVX512)
      paths |= 1u << MAD_SIMD_AVX512;
#endif
  }
  return paths;
}

int mad_simd_available(unsigned int path) {
  return path < MAD_SIMD_PATHS && ((available_paths() >> path) & 1);
}

unsigned int mad_simd_best(void) {
  unsigned int const paths = available_paths();
  unsigned int path;

  for (path = MAD_SIMD_LIMIT; path > MAD_SIMD_SCALAR; --path) {
    if ((paths >> path) & 1) return path;
  }
  return MAD_SIMD_SCALAR;
}

char const* mad_simd_name(unsigned int path) {
  static char const* const names[MAD_SIMD_PATHS] = {"scalar", "sse2", "sse4.1", "avx2", "avx512"};

  return path < MAD_SIMD_PATHS ? names[path] : 0;
}

int mad_synth_use_path(struct mad_synth* synth, unsigned int path) {
  if (!mad_simd_available(path)) return 0;
  synth->simd = path;
  return 1;
}

int mad_frame_use_path(struct mad_frame* frame, unsigned int path) {
  if (!mad_simd_available(path)) return 0;
  frame->simd = path;
  return 1;
}

/* The kernel of each path; avx512 has its own synthesis (on x86-64, where alone it is
 * available) and the avx2 kernels for the rest. */
#if defined(__x86_64__)
#define SYNTH_FULL_AVX512 mad_synth_full_avx512
#else
#define SYNTH_FULL_AVX512 mad_synth_full_avx2
#endif
#define KERNEL(kind, name, avx512)                           \
  mad_simd_##kind##_fn* mad_simd_##kind(unsigned int path) { \
    switch (path) {                                          \
      case MAD_SIMD_SSE2:                                    \
        return mad_##name##_sse2;                            \
      case MAD_SIMD_SSE41:                                   \
        return mad_##name##_sse41;                           \
      case MAD_SIMD_AVX2:                                    \
        return mad_##name##_avx2;                            \
      case MAD_SIMD_AVX512:                                  \
        return avx512;                                       \
    }                                                        \
    return 0;                                                \
  }
KERNEL(synth, synth_full, SYNTH_FULL_AVX512)
KERNEL(imdct_l, imdct_l, mad_imdct_l_avx2)
KERNEL(imdct_s, imdct_s, mad_imdct_s_avx2)
KERNEL(aliasreduce, aliasreduce, mad_aliasreduce_avx2)
KERNEL(ms_stereo, ms_stereo, mad_ms_stereo_avx2)

mad_simd_layer2_fn* mad_simd_layer2(unsigned int path) {
  return path >= MAD_SIMD_AVX2 ? mad_layer2_samples_avx2 : 0;
}

mad_simd_layer1_fn* mad_simd_layer1(unsigned int path) {
  return path >= MAD_SIMD_AVX2 ? mad_layer1_samples_avx2 : 0;
}
