/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The avx2 path (synthesis, alias reduction, long-block IMDCT): vpmuldq for four exact signed
 * 64-bit products at a time, each taken on its own; the window across eight subbands
 * (synth_columns.h), dct32 and the IMDCT on eight lanes (rows, subbands), with the four-lane code
 * of the SSE4.1 path, VEX-encoded, for the rest and for the alias reduction.
 */
#include "simd_common.h"

#include <immintrin.h>

#include "lanes8.h"

#define SYNTH_NAME mad_synth_full_avx2
#include "synth_columns.h"

#define IM_MUL(x, c) dct_mul(x, c)
#define IM_MULV(x, c) ((vec4)mul_shift28((__m128i)(x), (__m128i)(c)))
#define IM_HALF(x) ((vec4)_mm_srai_epi32((__m128i)((x) + ((x) >> 31)), 1))
#define IM8_MUL DCT8_MUL
#define IM8_MULV(x, c) ((vec8)mul8v_shift28((__m256i)(x), (__m256i)(c)))
#define IM8_HALF(x) ((vec8)_mm256_srai_epi32((__m256i)((x) + ((x) >> 31)), 1))
#define IM_NAME(n) mad_##n##_avx2
#define IM_ENTRY MAD_SIMD_ENTRY
#include "imdct_vector.h"

/* The short blocks, after the long ones, whose nonzero_lines() they use. */
#include "imdct_s_vector.h"
