/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * libmad's IMDCT and windowing of the three short blocks of a subband (layer3.c: III_imdct_s,
 * Copyright (C) 2000-2004 Underbit Technologies, Inc.) on vectors, one subband per lane, with
 * libmad's products (each truncated on its own) and 32-bit wrapping sums. The including file
 * defines
 *   IMV           an unsigned integer vector type (GCC vector extension),
 *   IMV_MUL(x, c) lane-wise mad_f_mul of x and the int c (either sign),
 *   IMV_NAME(n)   the name of function n for this vector type,
 * and imdct_s[6][6], libmad's table of the 12-point IMDCT. It may be included more than once,
 * for different types.
 */

/* One output pair of III_imdct_s: the dot of the six inputs x with row r of imdct_s. */
#define IMV_DOT6(x, r)                                               \
  (IMV_MUL((x)[0], imdct_s[r][0]) + IMV_MUL((x)[1], imdct_s[r][1]) + \
   IMV_MUL((x)[2], imdct_s[r][2]) + IMV_MUL((x)[3], imdct_s[r][3]) + \
   IMV_MUL((x)[4], imdct_s[r][4]) + IMV_MUL((x)[5], imdct_s[r][5]))

/* III_imdct_s(): x[6w + k] is input k of window w; z[i] is output 6 + i (the outputs 0-5 and
 * 30-35 are zero). The second windowed half of window w is added to the first of window w + 1
 * (the sums wrap, so their order is libmad's modulo 2^32). */
static inline void IMV_NAME(imdct12)(IMV const x[18], IMV z[24], mad_fixed_t const window_s[12]) {
  IMV carry[6];
  unsigned int w, i;

  for (w = 0; w < 3; ++w) {
    IMV const* xw = &x[6 * w];
    IMV y[12];

    for (i = 0; i < 3; ++i) {
      y[i] = IMV_DOT6(xw, 2 * i);
      y[5 - i] = -y[i];
      y[i + 6] = IMV_DOT6(xw, 2 * i + 1);
      y[11 - i] = y[i + 6];
    }
    for (i = 0; i < 6; ++i) {
      IMV const first = IMV_MUL(y[i], window_s[i]);

      z[6 * w + i] = w ? carry[i] + first : first;
      carry[i] = IMV_MUL(y[i + 6], window_s[i + 6]);
    }
  }
  for (i = 0; i < 6; ++i) z[i + 18] = carry[i];
}

#undef IMV_DOT6
