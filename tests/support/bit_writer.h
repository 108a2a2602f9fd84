// SPDX-License-Identifier: GPL-2.0-or-later
// BitWriter: packs values most significant bit first into zeroed bytes, for frames made by hand.
#ifndef MPADEC_TESTS_SUPPORT_BIT_WRITER_H
#define MPADEC_TESTS_SUPPORT_BIT_WRITER_H

#include <cstddef>
#include <cstdint>

namespace mpadec_test {

class BitWriter {
 public:
  // out must hold zeros wherever Put will write; Put only sets bits.
  explicit BitWriter(std::uint8_t* out) : out_(out) {}
  // Appends the low `bits` bits of value, most significant first.
  void Put(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (((value >> i) & 1u) != 0)
        out_[bit_ / 8] = static_cast<std::uint8_t>(out_[bit_ / 8] | (0x80u >> (bit_ % 8)));
      ++bit_;
    }
  }

 private:
  std::uint8_t* out_;
  std::size_t bit_ = 0;
};

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_SUPPORT_BIT_WRITER_H
