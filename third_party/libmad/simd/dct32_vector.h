/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * libmad's dct32() (synth.c, Copyright (C) 2000-2004 Underbit Technologies, Inc.), the same
 * butterflies on vectors: each lane holds one subband sample row, so one call transforms as
 * many rows as the vector has lanes. The including file defines
 *   DCT_VEC       an unsigned integer vector type (GCC vector extension: + - * wrap per lane),
 *   DCT_MUL(x, c) the lane-wise libmad product of x and the constant c (floor(x * c / 2^28),
 *                 low 32 bits), and
 *   DCT_NAME      the function's name.
 * The statements are libmad's, in libmad's order; only the outputs go to two arrays of vectors
 * instead of one slot of the filter bank.
 */

#define costab1 MAD_F(0x0ffb10f2)
/* costabN is cos(N * pi / 64) with 28 fraction bits, where 1.0 would be 0x10000000. For example
   costab16 is 0x0b504f33, about 0.7071. */
#define costab2 MAD_F(0x0fec46d2)
#define costab3 MAD_F(0x0fd3aac0)
#define costab4 MAD_F(0x0fb14be8)
#define costab5 MAD_F(0x0f853f7e)
#define costab6 MAD_F(0x0f4fa0ab)
#define costab7 MAD_F(0x0f109082)
#define costab8 MAD_F(0x0ec835e8)
#define costab9 MAD_F(0x0e76bd7a)
#define costab10 MAD_F(0x0e1c5979)
#define costab11 MAD_F(0x0db941a3)
#define costab12 MAD_F(0x0d4db315)
#define costab13 MAD_F(0x0cd9f024)
#define costab14 MAD_F(0x0c5e4036)
#define costab15 MAD_F(0x0bdaef91)
#define costab16 MAD_F(0x0b504f33)
#define costab17 MAD_F(0x0abeb49a)
#define costab18 MAD_F(0x0a267993)
#define costab19 MAD_F(0x0987fbfe)
#define costab20 MAD_F(0x08e39d9d)
#define costab21 MAD_F(0x0839c3cd)
#define costab22 MAD_F(0x078ad74e)
#define costab23 MAD_F(0x06d74402)
#define costab24 MAD_F(0x061f78aa)
#define costab25 MAD_F(0x0563e69d)
#define costab26 MAD_F(0x04a5018c)
#define costab27 MAD_F(0x03e33f2f)
#define costab28 MAD_F(0x031f1708)
#define costab29 MAD_F(0x0259020e)
#define costab30 MAD_F(0x01917a6c)
#define costab31 MAD_F(0x00c8fb30)

/* x is often a difference and may be negative, held as its two's complement pattern, so DCT_MUL
   has to read the unsigned lanes as signed numbers. */
#define MUL(x, y) DCT_MUL((x), (y))
/* The identity: outputs keep the scale of the inputs. Each store goes through SHIFT, so a change
   here rescales all 32 outputs alike. */
#define SHIFT(x) (x)

/* Computes output k as the sum over i of in[i] * cos((2i + 1) * k * pi / 64), up to the rounding
   of each product, for k from 0 to 31. Outputs 0 to 15 go to hi backwards, as hi[15 - k], and 16
   to 31 go to lo[k - 16]. Five rounds of butterflies halve the problem, then doublings and
   subtractions recover the remaining outputs. All reads of in come before the first store, and
   every element of lo and hi is written. */
static inline void DCT_NAME(DCT_VEC const in[32], DCT_VEC lo[16], DCT_VEC hi[16]) {
  DCT_VEC t0, t1, t2, t3, t4, t5, t6, t7, t8, t9, t10, t11, t12, t13, t14, t15;
  DCT_VEC t16, t17, t18, t19, t20, t21, t22, t23, t24, t25, t26, t27, t28, t29, t30, t31;
  DCT_VEC t32, t33, t34, t35, t36, t37, t38, t39, t40, t41, t42, t43, t44, t45, t46, t47;
  DCT_VEC t48, t49, t50, t51, t52, t53, t54, t55, t56, t57, t58, t59, t60, t61, t62, t63;
  DCT_VEC t64, t65, t66, t67, t68, t69, t70, t71, t72, t73, t74, t75, t76, t77, t78, t79;
  DCT_VEC t80, t81, t82, t83, t84, t85, t86, t87, t88, t89, t90, t91, t92, t93, t94, t95;
  DCT_VEC t96, t97, t98, t99, t100, t101, t102, t103, t104, t105, t106, t107, t108, t109;
  DCT_VEC t110, t111, t112, t113, t114, t115, t116, t117, t118, t119, t120, t121, t122;
  DCT_VEC t123, t124, t125, t126, t127, t128, t129, t130, t131, t132, t133, t134, t135;
  DCT_VEC t136, t137, t138, t139, t140, t141, t142, t143, t144, t145, t146, t147, t148;
  DCT_VEC t149, t150, t151, t152, t153, t154, t155, t156, t157, t158, t159, t160, t161;
  DCT_VEC t162, t163, t164, t165, t166, t167, t168, t169, t170, t171, t172, t173, t174;
  DCT_VEC t175, t176;

  /* clang-format off */
  t0   = in[0]  + in[31];  t16  = MUL(in[0]  - in[31], costab1);
  /* First round: input i meets input 31 - i, and the difference is scaled by costab(2i + 1), so i
     = 15 takes costab31. The sums lead to the even outputs, the scaled differences to the odd
     ones. */
  t1   = in[15] + in[16];  t17  = MUL(in[15] - in[16], costab31);

  t41  = t16 + t17;
  /* Second round, mixed in with the first: position j meets position 15 - j, with the constant
     costab(4j + 2). The sums and the differences of the first round are folded alike, so both use
     the same constant. */
  t59  = MUL(t16 - t17, costab2);
  t33  = t0  + t1;
  t50  = MUL(t0  - t1,  costab2);

  t2   = in[7]  + in[24];  t18  = MUL(in[7]  - in[24], costab15);
  t3   = in[8]  + in[23];  t19  = MUL(in[8]  - in[23], costab17);

  t42  = t18 + t19;
  t60  = MUL(t18 - t19, costab30);
  t34  = t2  + t3;
  t51  = MUL(t2  - t3,  costab30);

  t4   = in[3]  + in[28];  t20  = MUL(in[3]  - in[28], costab7);
  t5   = in[12] + in[19];  t21  = MUL(in[12] - in[19], costab25);

  t43  = t20 + t21;
  t61  = MUL(t20 - t21, costab14);
  t35  = t4  + t5;
  t52  = MUL(t4  - t5,  costab14);

  t6   = in[4]  + in[27];  t22  = MUL(in[4]  - in[27], costab9);
  t7   = in[11] + in[20];  t23  = MUL(in[11] - in[20], costab23);

  t44  = t22 + t23;
  t62  = MUL(t22 - t23, costab18);
  t36  = t6  + t7;
  t53  = MUL(t6  - t7,  costab18);

  t8   = in[1]  + in[30];  t24  = MUL(in[1]  - in[30], costab3);
  t9   = in[14] + in[17];  t25  = MUL(in[14] - in[17], costab29);

  t45  = t24 + t25;
  t63  = MUL(t24 - t25, costab6);
  t37  = t8  + t9;
  t54  = MUL(t8  - t9,  costab6);

  t10  = in[6]  + in[25];  t26  = MUL(in[6]  - in[25], costab13);
  t11  = in[9]  + in[22];  t27  = MUL(in[9]  - in[22], costab19);

  t46  = t26 + t27;
  t64  = MUL(t26 - t27, costab26);
  t38  = t10 + t11;
  t55  = MUL(t10 - t11, costab26);

  t12  = in[2]  + in[29];  t28  = MUL(in[2]  - in[29], costab5);
  t13  = in[13] + in[18];  t29  = MUL(in[13] - in[18], costab27);

  t47  = t28 + t29;
  t65  = MUL(t28 - t29, costab10);
  t39  = t12 + t13;
  t56  = MUL(t12 - t13, costab10);

  t14  = in[5]  + in[26];  t30  = MUL(in[5]  - in[26], costab11);
  t15  = in[10] + in[21];  t31  = MUL(in[10] - in[21], costab21);

  t48  = t30 + t31;
  t66  = MUL(t30 - t31, costab22);
  t40  = t14 + t15;
  t57  = MUL(t14 - t15, costab22);

  /* Third round: each set of eight values folds to four sums and four scaled differences. t69 to
     t72 feed the outputs that are multiples of 8, and t89 to t92 feed outputs 4, 12, 20 and 28. */
  t69  = t33 + t34;  t89  = MUL(t33 - t34, costab4);
  t70  = t35 + t36;  t90  = MUL(t35 - t36, costab28);
  t71  = t37 + t38;  t91  = MUL(t37 - t38, costab12);
  t72  = t39 + t40;  t92  = MUL(t39 - t40, costab20);
  t73  = t41 + t42;  t94  = MUL(t41 - t42, costab4);
  t74  = t43 + t44;  t95  = MUL(t43 - t44, costab28);
  t75  = t45 + t46;  t96  = MUL(t45 - t46, costab12);
  t76  = t47 + t48;  t97  = MUL(t47 - t48, costab20);

  t78  = t50 + t51;  t100 = MUL(t50 - t51, costab4);
  t79  = t52 + t53;  t101 = MUL(t52 - t53, costab28);
  t80  = t54 + t55;  t102 = MUL(t54 - t55, costab12);
  t81  = t56 + t57;  t103 = MUL(t56 - t57, costab20);

  t83  = t59 + t60;  t106 = MUL(t59 - t60, costab4);
  t84  = t61 + t62;  t107 = MUL(t61 - t62, costab28);
  t85  = t63 + t64;  t108 = MUL(t63 - t64, costab12);
  t86  = t65 + t66;  t109 = MUL(t65 - t66, costab20);

  /* t113 + t114 is the sum of all 32 inputs. With each input at 0x04000000 (0.25) it is
     0x80000000, one past the largest signed value, hence the wrapping lanes. A wrap in these last
     sums is harmless modulo 2^32, but an operand of MUL that has wrapped gives a different
     product. */
  t113 = t69  + t70;
  t114 = t71  + t72;

  /*  0 */ hi[15] = SHIFT(t113 + t114);
  /* 16 */ lo[ 0] = SHIFT(MUL(t113 - t114, costab16));

  t115 = t73  + t74;
  t116 = t75  + t76;

  t32  = t115 + t116;

  /*  1 */ hi[14] = SHIFT(t32);

  t118 = t78  + t79;
  t119 = t80  + t81;

  t58  = t118 + t119;

  /*  2 */ hi[13] = SHIFT(t58);

  t121 = t83  + t84;
  t122 = t85  + t86;

  t67  = t121 + t122;

  /* From here odd outputs come by recurrence. Since 2 cos a cos b = cos(a + b) + cos(a - b), twice
     a half-size result equals two neighbouring odd outputs added together, so output 3 is twice
     t67 less output 1. Each output needs the one before it, which fixes the order of the
     statements. */
  t49  = (t67 * 2) - t32;

  /*  3 */ hi[12] = SHIFT(t49);

  t125 = t89  + t90;
  t126 = t91  + t92;

  t93  = t125 + t126;

  /*  4 */ hi[11] = SHIFT(t93);

  t128 = t94  + t95;
  t129 = t96  + t97;

  t98  = t128 + t129;

  t68  = (t98 * 2) - t49;

  /*  5 */ hi[10] = SHIFT(t68);

  t132 = t100 + t101;
  t133 = t102 + t103;

  t104 = t132 + t133;

  t82  = (t104 * 2) - t58;

  /*  6 */ hi[ 9] = SHIFT(t82);

  t136 = t106 + t107;
  t137 = t108 + t109;

  t110 = t136 + t137;

  /* The same step one level down: t87 is result 3 of the 16-point half, made from t110 and result
     1 (t67). Output 7 is then twice t87 less output 5. */
  t87  = (t110 * 2) - t67;

  t77  = (t87 * 2) - t68;

  /*  7 */ hi[ 8] = SHIFT(t77);

  /* With in[0] = 0x10000000 and the rest zero, t69 is 0x10000000 and t70 to t72 are zero, so
     output 8 is costab8 itself, 0x0ec835e8, and output 24 comes out close to costab24. */
  t141 = MUL(t69 - t70, costab8);
  t142 = MUL(t71 - t72, costab24);
  t143 = t141 + t142;

  /*  8 */ hi[ 7] = SHIFT(t143);
  /* 24 */ lo[ 8] =
	     SHIFT((MUL(t141 - t142, costab16) * 2) - t143);

  t144 = MUL(t73 - t74, costab8);
  t145 = MUL(t75 - t76, costab24);
  t146 = t144 + t145;

  t88  = (t146 * 2) - t77;

  /*  9 */ hi[ 6] = SHIFT(t88);

  t148 = MUL(t78 - t79, costab8);
  t149 = MUL(t80 - t81, costab24);
  t150 = t148 + t149;

  t105 = (t150 * 2) - t82;

  /* 10 */ hi[ 5] = SHIFT(t105);

  t152 = MUL(t83 - t84, costab8);
  t153 = MUL(t85 - t86, costab24);
  t154 = t152 + t153;

  t111 = (t154 * 2) - t87;

  t99  = (t111 * 2) - t88;

  /* 11 */ hi[ 4] = SHIFT(t99);

  t157 = MUL(t89 - t90, costab8);
  t158 = MUL(t91 - t92, costab24);
  t159 = t157 + t158;

  t127 = (t159 * 2) - t93;

  /* 12 */ hi[ 3] = SHIFT(t127);

  /* The doubling stays outside MUL. Folding it into the constant would floor the product at a
     different place and change the low bits of the output. */
  t160 = (MUL(t125 - t126, costab16) * 2) - t127;

  /* 20 */ lo[ 4] = SHIFT(t160);
  /* 28 */ lo[12] =
	     SHIFT((((MUL(t157 - t158, costab16) * 2) - t159) * 2) - t160);

  t161 = MUL(t94 - t95, costab8);
  t162 = MUL(t96 - t97, costab24);
  t163 = t161 + t162;

  t130 = (t163 * 2) - t98;

  t112 = (t130 * 2) - t99;

  /* 13 */ hi[ 2] = SHIFT(t112);

  t164 = (MUL(t128 - t129, costab16) * 2) - t130;

  t166 = MUL(t100 - t101, costab8);
  t167 = MUL(t102 - t103, costab24);
  t168 = t166 + t167;

  t134 = (t168 * 2) - t104;

  t120 = (t134 * 2) - t105;

  /* 14 */ hi[ 1] = SHIFT(t120);

  t135 = (MUL(t118 - t119, costab16) * 2) - t120;

  /* 18 */ lo[ 2] = SHIFT(t135);

  t169 = (MUL(t132 - t133, costab16) * 2) - t134;

  t151 = (t169 * 2) - t135;

  /* 22 */ lo[ 6] = SHIFT(t151);

  /* Two levels of the recurrence in one statement: the inner subtraction gives result 3 of the
     four-point set t78 to t81, and the outer one takes away output 22 to reach output 26. */
  t170 = (((MUL(t148 - t149, costab16) * 2) - t150) * 2) - t151;

  /* 26 */ lo[10] = SHIFT(t170);
  /* 30 */ lo[14] =
	     SHIFT((((((MUL(t166 - t167, costab16) * 2) -
		       t168) * 2) - t169) * 2) - t170);

  t171 = MUL(t106 - t107, costab8);
  t172 = MUL(t108 - t109, costab24);
  t173 = t171 + t172;

  t138 = (t173 * 2) - t110;

  t123 = (t138 * 2) - t111;

  t139 = (MUL(t121 - t122, costab16) * 2) - t123;

  /* t123 and t139 are results 7 and 9 of the 16-point half, and they lead to outputs 15 and 19. */
  t117 = (t123 * 2) - t112;

  /* 15 */ hi[ 0] = SHIFT(t117);

  /* The chain of odd outputs runs on from hi into lo: output 17 still subtracts output 15. */
  t124 = (MUL(t115 - t116, costab16) * 2) - t117;

  /* 17 */ lo[ 1] = SHIFT(t124);

  t131 = (t139 * 2) - t124;

  /* 19 */ lo[ 3] = SHIFT(t131);

  t140 = (t164 * 2) - t131;

  /* 21 */ lo[ 5] = SHIFT(t140);

  t174 = (MUL(t136 - t137, costab16) * 2) - t138;

  t155 = (t174 * 2) - t139;

  t147 = (t155 * 2) - t140;

  /* 23 */ lo[ 7] = SHIFT(t147);

  t156 = (((MUL(t144 - t145, costab16) * 2) - t146) * 2) - t147;

  /* 25 */ lo[ 9] = SHIFT(t156);

  t175 = (((MUL(t152 - t153, costab16) * 2) - t154) * 2) - t155;

  t165 = (t175 * 2) - t156;

  /* 27 */ lo[11] = SHIFT(t165);

  /* The innermost product is doubled three times here and four times in output 31, so its flooring
     error of less than one unit can grow to nearly 8 and 16 units. */
  t176 = (((((MUL(t161 - t162, costab16) * 2) -
	     t163) * 2) - t164) * 2) - t165;

  /* 29 */ lo[13] = SHIFT(t176);
  /* 31 */ lo[15] =
	     SHIFT((((((((MUL(t171 - t172, costab16) * 2) -
			 t173) * 2) - t174) * 2) - t175) * 2) - t176);

  /* clang-format on */
}

#undef MUL
#undef SHIFT
#undef costab1
#undef costab2
#undef costab3
#undef costab4
#undef costab5
#undef costab6
#undef costab7
#undef costab8
#undef costab9
#undef costab10
#undef costab11
#undef costab12
#undef costab13
#undef costab14
#undef costab15
#undef costab16
#undef costab17
#undef costab18
#undef costab19
#undef costab20
#undef costab21
#undef costab22
#undef costab23
#undef costab24
#undef costab25
#undef costab26
#undef costab27
#undef costab28
#undef costab29
#undef costab30
#undef costab31
