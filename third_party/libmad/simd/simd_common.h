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

#endif
