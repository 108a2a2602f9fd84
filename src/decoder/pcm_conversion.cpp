// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoder/pcm_conversion.h"

#include <cstring>

#if MPADEC_PCM_SSE2
#include <emmintrin.h>
#endif

namespace {

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr bool kLittleEndian = true;
#else
constexpr bool kLittleEndian = false;
#endif

// The value whose bytes in memory are `value`'s in little-endian order; on the usual targets
// the value itself.
inline std::int16_t LittleEndian(std::int16_t value) {
  if constexpr (kLittleEndian) return value;
  const auto u = static_cast<std::uint16_t>(value);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>((u >> 8) | (u << 8)));
}

#if MPADEC_PCM_SSE2
// Four samples rounded to 16-bit steps, not yet clipped: ((s >> 12) + 1) >> 1 is
// floor((s + 4096) / 2^13), as MpaScaleSample rounds, but with no sum that could overflow.
// The saturating pack that follows clips as MpaScaleSample's clamp does.
inline __m128i Rounded(const mad_fixed_t* samples) {
  const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
  return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(s, 12), _mm_set1_epi32(1)), 1);
}

inline void Store(std::uint8_t* out, __m128i values) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), values);
}
#endif

// value's two bytes in little-endian order at out.
inline void StoreValue(std::uint8_t* out, std::int16_t value) {
  const std::int16_t v = LittleEndian(value);
  std::memcpy(out, &v, sizeof v);
}

}  // namespace

void MpaConvertPcmScalar(const mad_fixed_t* left, const mad_fixed_t* right, int length, void* out) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  if (right != nullptr) {
    for (int i = 0; i < length; ++i) {
      StoreValue(bytes + 4 * i, MpaScaleSample(left[i]));
      StoreValue(bytes + 4 * i + 2, MpaScaleSample(right[i]));
    }
  } else {
    for (int i = 0; i < length; ++i) StoreValue(bytes + 2 * i, MpaScaleSample(left[i]));
  }
}

#if MPADEC_PCM_SSE2
// x86 is little-endian: the packed values are stored as they are.
void MpaConvertPcmSse2(const mad_fixed_t* left, const mad_fixed_t* right, int length, void* out) {
  auto* bytes = static_cast<std::uint8_t*>(out);
  int i = 0;
  if (right != nullptr) {
    for (; i + 4 <= length; i += 4) {
      const __m128i l = Rounded(left + i);
      const __m128i r = Rounded(right + i);
      // l0 r0 l1 r1 and l2 r2 l3 r3, packed with saturation into eight 16-bit values.
      Store(bytes + 4 * i, _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
    }
    MpaConvertPcmScalar(left + i, right + i, length - i, bytes + 4 * i);
  } else {
    for (; i + 8 <= length; i += 8)
      Store(bytes + 2 * i, _mm_packs_epi32(Rounded(left + i), Rounded(left + i + 4)));
    MpaConvertPcmScalar(left + i, nullptr, length - i, bytes + 2 * i);
  }
}
#endif
