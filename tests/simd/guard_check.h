// SPDX-License-Identifier: GPL-2.0-or-later
// The bundled libmad's overflow guards against their 64-bit paths, on blocks of inputs whose
// sums of magnitudes lie around each transform's bound: within a bound libmad's 32-bit code
// must give exactly what its 64-bit, saturating code gives, and above it the guard must take
// that code. The simd test and the differential fuzz target (fuzz/simd_target.cpp) use it.
//
// The bytes are read as a sequence of blocks. Each block starts with a kind byte, a scale byte
// and three shape bytes; its inputs are then 32-bit values from the following bytes (zero where
// they run out), some of them kept (see Values), scaled so that the sum of their magnitudes is
// 2^((scale - 128) / 64) times the transform's bound: from a quarter of it to four times it,
// the bound itself at scale 128.
//   kind % 6 = 0, 1, 2  long-block IMDCT and windowing, block type 0, 1 or 3 (18 inputs)
//              3        short-block IMDCT and windowing (18 inputs)
//              4        dct32 into slot kind / 6 % 8 (32 inputs)
//              5        a frame of synthesis: kind / 6 chooses one or two channels and 12, 18
//                       or 36 rows (as SynthesizeRaw), each row scaled on its own, against the
//                       dct32 bound; every path must give the scalar path's samples, and the
//                       scalar path with every window on 64 bits too
// The synthesis state carries over from one frame block to the next.
#ifndef MPADEC_TESTS_SIMD_GUARD_CHECK_H
#define MPADEC_TESTS_SIMD_GUARD_CHECK_H

#include <mad.h>
#include <mad_simd.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "path_decode.h"

namespace mpadec_test {

// Where the inputs aim: the bounds on the sum of input magnitudes that libmad's overflow.h
// states, in mad_fixed_t units (the long-block IMDCT 1.0, the short-block IMDCT 8.0, dct32
// 2.75). The checks hold for any inputs; these only put most blocks near the edge.
inline constexpr double kImdctLongBound = 0x10000000;
inline constexpr double kImdctShortBound = 0x80000000;
inline constexpr double kDct32Bound = 0x2c000000;

class GuardInput {
 public:
  GuardInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return pos_ >= size_; }
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // n values scaled to a sum of magnitudes of 2^((scale - 128) / 64) times bound. A shape byte
  // first keeps all of them, about a quarter, or one or two (the inputs by which a single
  // intermediate reaches its largest value).
  void Values(double bound, mad_fixed_t* out, unsigned n) {
    const double target = bound * std::exp2((Byte() - 128) / 64.0);
    const unsigned shape = Byte() % 4, first = Byte() % n, second = Byte() % n;
    double sum = 0;
    for (unsigned i = 0; i < n; ++i) {
      std::uint32_t v = 0;
      for (int b = 0; b < 4; ++b) v = (v << 8) | Byte();
      const bool kept =
          shape == 0 || (shape == 1 && (v & 3) == 0) || i == first || (shape == 3 && i == second);
      out[i] = kept ? static_cast<mad_fixed_t>(v) : 0;
      sum += std::fabs(static_cast<double>(out[i]));
    }
    for (unsigned i = 0; i < n; ++i) {
      const double x = sum == 0 ? 0 : std::nearbyint(out[i] * (target / sum));
      out[i] = x >= INT32_MAX   ? INT32_MAX
               : x <= INT32_MIN ? INT32_MIN
                                : static_cast<mad_fixed_t>(x);
    }
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The synthesis of one frame on each path, the state kept from frame to frame.
class GuardSynth {
 public:
  GuardSynth() : paths_(AvailablePaths()), synth_(paths_.size() + 1) {
    for (std::size_t i = 0; i < synth_.size(); ++i) {
      mad_synth_init(&synth_[i]);
      mad_synth_use_path(&synth_[i], i < paths_.size() ? paths_[i] : unsigned{MAD_SIMD_SCALAR});
    }
    mad_frame_init(&frame_);
  }
  ~GuardSynth() { mad_frame_finish(&frame_); }  // mad_synth_finish() frees nothing
  GuardSynth(const GuardSynth&) = delete;
  GuardSynth& operator=(const GuardSynth&) = delete;

  // Reads one frame's shape and rows; empty when every path agrees, else what differs.
  std::string Frame(std::uint8_t shape, GuardInput* in) {
    SetShape(&frame_, shape);
    const unsigned channels = MAD_NCHANNELS(&frame_.header);
    const unsigned rows = MAD_NSBSAMPLES(&frame_.header);
    for (unsigned ch = 0; ch < channels; ++ch) {
      for (unsigned s = 0; s < rows; ++s) in->Values(kDct32Bound, frame_.sbsample[ch][s], 32);
    }
    std::vector<std::vector<std::int32_t>> out(synth_.size());
    for (std::size_t i = 0; i < synth_.size(); ++i) {
      // The last synth is the scalar path with every window on 64 bits: the reference.
      if (i == paths_.size()) synth_[i].loud[0] = synth_[i].loud[1] = UINT_MAX;
      mad_synth_frame(&synth_[i], &frame_);
      AppendPcm(synth_[i].pcm, &out[i]);
    }
    for (std::size_t i = 1; i < out.size(); ++i) {
      if (out[i] != out[0]) {
        return i < paths_.size() ? std::string("synthesis on ") + mad_simd_name(paths_[i])
                                 : std::string("synthesis against 64-bit windows");
      }
    }
    return {};
  }

 private:
  std::vector<unsigned> paths_;  // scalar first
  std::vector<mad_synth> synth_;
  mad_frame frame_;
};

// The kinds of block (see the top).
inline constexpr unsigned kGuardKinds = 6;
inline constexpr unsigned kSynthesisKind = 5;

// Reads one block of the given kind (its shape in kind / kGuardKinds); empty when it agrees,
// else what differs.
inline std::string CheckGuardBlock(unsigned kind, GuardInput* in, GuardSynth* synth) {
  mad_fixed_t x[32], z[36], zw[36];
  switch (kind % kGuardKinds) {
    case 0:
    case 1:
    case 2: {
      static const unsigned kBlockTypes[3] = {0, 1, 3};
      const unsigned type = kBlockTypes[kind % kGuardKinds];
      in->Values(kImdctLongBound, x, 18);
      mad_imdct_l(x, z, type);
      mad_imdct_l_wide(x, zw, type);
      return std::memcmp(z, zw, sizeof z) == 0 ? "" : "long-block IMDCT";
    }
    case 3:
      in->Values(kImdctShortBound, x, 18);
      mad_imdct_s(x, z);
      mad_imdct_s_wide(x, zw);
      return std::memcmp(z, zw, sizeof z) == 0 ? "" : "short-block IMDCT";
    case 4: {
      mad_fixed_t lo[2][16][8] = {}, hi[2][16][8] = {};
      const unsigned slot = kind / kGuardKinds % 8;
      in->Values(kDct32Bound, x, 32);
      mad_dct32(x, slot, lo[0], hi[0]);
      mad_dct32_wide(x, slot, lo[1], hi[1]);
      return std::memcmp(lo[0], lo[1], sizeof lo[0]) == 0 &&
                     std::memcmp(hi[0], hi[1], sizeof hi[0]) == 0
                 ? ""
                 : "dct32";
    }
    default:
      return synth->Frame(static_cast<std::uint8_t>(kind / kGuardKinds), in);
  }
}

// Empty when every block of the input agrees, else the first block that does not.
inline std::string CheckGuards(const std::uint8_t* data, std::size_t size) {
  GuardInput in(data, size);
  GuardSynth synth;
  for (int block = 0; !in.AtEnd(); ++block) {
    const std::string failure = CheckGuardBlock(in.Byte(), &in, &synth);
    if (!failure.empty()) return "block " + std::to_string(block) + " " + failure;
  }
  return {};
}

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_SIMD_GUARD_CHECK_H
