// SPDX-License-Identifier: GPL-2.0-or-later
// FuzzInput: splits one fuzzer input into stream bytes and control values.
//
// Control values are taken from the end of the input and stream bytes from its front, so that
// a seed that is a plain MPEG stream keeps its frames at the start, where the mutations of the
// control values do not disturb them. Once the input is used up every value is 0 and every
// byte run is empty.
//
//   FuzzInput in(data, size);
//   const std::uint32_t n = in.Below(100);      // 0..99
//   const std::vector<std::uint8_t> chunk = in.Bytes(n);
#ifndef MPADEC_FUZZ_FUZZ_INPUT_H
#define MPADEC_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <vector>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::size_t Remaining() const { return size_; }

  // An integer of the given byte width (at most 8), from the end of the input.
  std::uint64_t Word(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes && size_ > 0; ++i) {
      value = (value << 8) | data_[size_ - 1];
      --size_;
    }
    return value;
  }
  std::uint8_t Byte() { return static_cast<std::uint8_t>(Word(1)); }
  bool Bool() { return (Byte() & 1) != 0; }
  // 0..limit-1 (0 when limit is 0); takes as few bytes as the limit needs.
  std::uint32_t Below(std::uint32_t limit) {
    if (limit <= 1) return 0;
    int bytes = 1;
    while (bytes < 4 && (std::uint64_t{1} << (8 * bytes)) < limit) ++bytes;
    return static_cast<std::uint32_t>(Word(bytes) % limit);
  }

  // Up to n bytes from the front of the input.
  std::vector<std::uint8_t> Bytes(std::size_t n) {
    if (n > size_) n = size_;
    std::vector<std::uint8_t> out(data_, data_ + n);
    data_ += n;
    size_ -= n;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

#endif  // MPADEC_FUZZ_FUZZ_INPUT_H
