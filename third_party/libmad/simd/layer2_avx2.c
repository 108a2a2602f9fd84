/*
 * SPDX-License-Identifier: GPL-2.0-or-later
 *
 * The avx2 path of layer II's samples (layer2_lanes.h). For each channel, the 8 bytes at every
 * triplet of every granule first, one scalar load each (vpgatherdd is slower on some processors
 * than the loads it stands for); then eight subbands at a time, as two halves of four (the even
 * and the odd subbands, each in the low half of a 64-bit lane, where vpmuldq takes its
 * factors): the bits from each triplet's first on, the codes cut from them with 64-bit shifts,
 * degrouped with 16-bit multiplications, requantised, and multiplied by C and by the scale factor
 * with vpmuldq (exact signed 64-bit products, each shifted on its own, as libmad's mad_f_mul).
 */
#include "simd_common.h"

#include "layer2_lanes.h"

#include <immintrin.h>
#include <string.h>

#define LOAD(p) _mm256_loadu_si256((__m256i const*)(p))

/* The 8 bytes from the first byte of each lane's triplet in every granule, for one channel (the
 * triplet's 3 x 16 bits fit in them after its first bit). In each run of eight lanes the even
 * ones come first, then the odd ones. Lanes that carry nothing get 0, and read nothing. */
static void read_triplets(unsigned char const* base, unsigned long start, unsigned int granule_bits,
                          unsigned int sblimit, struct mad_layer2_lanes const* lane,
                          unsigned long long words[12][32]) {
  unsigned int sb, gr;

  for (sb = 0; sb < ((sblimit + 7) & ~7u); ++sb) {
    unsigned int const at = (sb & ~7u) | (sb & 1) << 2 | (sb & 7) >> 1;
    unsigned long pos = start + lane->offset[sb];

    if (!(lane->step[sb] | lane->inverse[sb])) {
      for (gr = 0; gr < 12; ++gr) words[gr][at] = 0;
      continue;
    }
    for (gr = 0; gr < 12; ++gr, pos += granule_bits) memcpy(&words[gr][at], base + pos / 8, 8);
  }
}

/* One half of eight lanes (the even or the odd ones, each in the low half of a 64-bit lane):
 * the shifts that cut codes 1 and 2 from a triplet's 64 bits (codes 1 and 2: step and
 * 2 step to the left, then drop12 to the right; code 0: drop0 to the right), and the rest of
 * the lanes' description. */
struct half4 {
  __m256i pos, step, step2, drop0, drop12, inverse, nlevels, shift, D, C;
};

static inline void half4_init(struct half4* h, struct mad_layer2_lanes const* lane, unsigned int sb,
                              unsigned long start, int odd) {
  __m256i const low = _mm256_set1_epi64x(0xffffffff);
  __m256i const wide = _mm256_set1_epi64x(32);
#define HALF(x) (odd ? _mm256_srli_epi64(LOAD(x), 32) : _mm256_and_si256(LOAD(x), low))
  h->pos = _mm256_add_epi64(HALF(&lane->offset[sb]), _mm256_set1_epi64x((long long)start));
  h->step = HALF(&lane->step[sb]);
  h->step2 = _mm256_add_epi64(h->step, h->step);
  h->drop0 = _mm256_add_epi64(HALF(&lane->drop[0][sb]), wide);
  h->drop12 = _mm256_add_epi64(HALF(&lane->drop[1][sb]), wide);
  h->inverse = HALF(&lane->inverse[sb]);
  h->nlevels = HALF(&lane->nlevels[sb]);
  h->shift = HALF(&lane->shift[sb]);
  h->D = HALF(&lane->D[sb]);
  h->C = HALF(&lane->C[sb]);
#undef HALF
}

/* The 64 bits from the first bit of each triplet, from the bytes of read_triplets() at the bit
 * positions *pos (in 64-bit lanes), which then move on to the next granule. */
static inline __m256i triplets(__m256i bytes, __m256i* pos, __m256i granule) {
  __m256i const bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6,
                                         5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  __m256i const bits = _mm256_sllv_epi64(_mm256_shuffle_epi8(bytes, bswap),
                                         _mm256_and_si256(*pos, _mm256_set1_epi64x(7)));

  *pos = _mm256_add_epi64(*pos, granule);
  return bits;
}

/* The sample t (a digit of a grouped code, or an ungrouped code), requantised and multiplied
 * by C, in the low half of each 64-bit lane: libmad's sample before its scale factor. */
static inline __m256i half4_sample(struct half4 const* h, __m256i t) {
  __m256i x = _mm256_xor_si256(_mm256_sllv_epi32(t, h->shift), _mm256_set1_epi32(-0x7fffffff - 1));

  x = _mm256_add_epi32(_mm256_srai_epi32(x, 3), h->D);
  return _mm256_srli_epi64(_mm256_mul_epi32(x, h->C), 28);
}

/* One row of samples of eight lanes from their codes ce (even lanes) and co (odd lanes): the
 * quotients *qe and *qo of the previous digit are added to the codes (a grouped lane has its
 * code 0 there, an ungrouped one quotients 0), and replaced by the next ones; the samples,
 * scaled by factor (factor_o: its odd lanes in the low halves), go to out. */
static inline void row(struct half4 const* e, struct half4 const* o, __m256i ce, __m256i co,
                       __m256i* qe, __m256i* qo, __m256i factor, __m256i factor_o,
                       mad_fixed_t* out) {
  __m256i const te = _mm256_add_epi64(ce, *qe), to = _mm256_add_epi64(co, *qo);
  __m256i se, so;

  *qe = _mm256_mulhi_epu16(te, e->inverse);
  *qo = _mm256_mulhi_epu16(to, o->inverse);
  se = half4_sample(e, _mm256_sub_epi32(te, _mm256_mullo_epi16(*qe, e->nlevels)));
  so = half4_sample(o, _mm256_sub_epi32(to, _mm256_mullo_epi16(*qo, o->nlevels)));
  _mm256_storeu_si256(
      (__m256i*)out,
      _mm256_blend_epi32(_mm256_srli_epi64(_mm256_mul_epi32(se, factor), 28),
                         _mm256_slli_epi64(_mm256_mul_epi32(so, factor_o), 4), 0xaa));
}

MAD_SIMD_ENTRY
void mad_layer2_samples_avx2(unsigned char const* base, unsigned long start,
                             unsigned int granule_bits, unsigned int sblimit,
                             struct mad_layer2_lanes const lanes[2], unsigned int nch,
                             mad_fixed_t sbsample[2][36][32]) {
  __m256i const granule = _mm256_set1_epi64x(granule_bits);
  unsigned int ch, sb, part, gr, s;

  for (ch = 0; ch < nch; ++ch) {
    struct mad_layer2_lanes const* lane = &lanes[ch];
    unsigned long long words[12][32];

    read_triplets(base, start, granule_bits, sblimit, lane, words);

    for (sb = 0; sb < 32; sb += 8) {
      struct half4 e, o;

      if (sb >= sblimit) {
        for (s = 0; s < 36; ++s)
          _mm256_storeu_si256((__m256i*)&sbsample[ch][s][sb], _mm256_setzero_si256());
        continue;
      }
      half4_init(&e, lane, sb, start, 0);
      half4_init(&o, lane, sb, start, 1);

      for (part = 0; part < 3; ++part) {
        __m256i const factor = LOAD(&lane->factor[part][sb]);
        __m256i const factor_o = _mm256_srli_epi64(factor, 32);

        for (gr = 4 * part; gr < 4 * part + 4; ++gr) {
          __m256i const we = triplets(LOAD(&words[gr][sb]), &e.pos, granule);
          __m256i const wo = triplets(LOAD(&words[gr][sb + 4]), &o.pos, granule);
          __m256i qe = _mm256_setzero_si256(), qo = qe;
          mad_fixed_t* out = &sbsample[ch][3 * gr][sb];

          row(&e, &o, _mm256_srlv_epi64(we, e.drop0), _mm256_srlv_epi64(wo, o.drop0), &qe, &qo,
              factor, factor_o, out);
          row(&e, &o, _mm256_srlv_epi64(_mm256_sllv_epi64(we, e.step), e.drop12),
              _mm256_srlv_epi64(_mm256_sllv_epi64(wo, o.step), o.drop12), &qe, &qo, factor,
              factor_o, out + 32);
          row(&e, &o, _mm256_srlv_epi64(_mm256_sllv_epi64(we, e.step2), e.drop12),
              _mm256_srlv_epi64(_mm256_sllv_epi64(wo, o.step2), o.drop12), &qe, &qo, factor,
              factor_o, out + 64);
        }
      }
    }
  }
}
