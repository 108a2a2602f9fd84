// SPDX-License-Identifier: GPL-2.0-or-later
// Text in the encodings that tags and the plug-in's records use, to UTF-8. The encoder writes
// whatever code point it is given; the decoders below hand it only valid ones (validCodePoint),
// so their text is valid UTF-8, with U+FFFD where the input was malformed.
#ifndef MPADEC_HOST_TEXT_ENCODING_H
#define MPADEC_HOST_TEXT_ENCODING_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace host {

constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

// Appends the UTF-8 bytes of `code` (up to 0x1FFFFF), as it stands.
void appendUtf8(std::string& out, std::uint32_t code);

// `code` when it is a Unicode scalar value; else U+FFFD (a surrogate, beyond U+10FFFF).
constexpr std::uint32_t validCodePoint(std::uint32_t code) {
  return code > 0x10FFFF || (code >= 0xD800 && code < 0xE000) ? kReplacementCharacter : code;
}

// The code point of the UTF-8 sequence at p[0], `n` bytes being readable, and its length in
// `size`; -1 (size 1) for a byte that starts no well-formed sequence: a stray continuation
// byte, a lead byte of more than four, a sequence cut short or overlong. Surrogates and code
// points beyond U+10FFFF that are well formed come out as they are (see validCodePoint).
long decodeUtf8(const std::uint8_t* p, std::size_t n, std::size_t& size);

// ISO-8859-1 text up to its first zero byte.
std::string latin1ToUtf8(const std::uint8_t* p, std::size_t n);
// UTF-8 text up to its first zero byte, a leading byte-order mark dropped, each malformed
// sequence (and each surrogate or code point beyond U+10FFFF) as one U+FFFD.
std::string utf8ToUtf8(const std::uint8_t* p, std::size_t n);
// UTF-16 text of `count` code units, `unit(i)` giving the i-th, up to its first zero unit: a
// surrogate pair makes one code point, an unpaired surrogate U+FFFD.
template <typename UnitAt>
std::string utf16ToUtf8(std::size_t count, UnitAt unit) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t c = unit(i);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < count) {
      const std::uint32_t low = unit(i + 1);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    appendUtf8(out, validCodePoint(c));
  }
  return out;
}

}  // namespace host

#endif  // MPADEC_HOST_TEXT_ENCODING_H
