// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/text_encoding.h"

namespace host {

// Turns tag text into UTF-8 one code point at a time. The encoder picks the sequence length from
// the value's range; the two text converters walk their input up to a zero byte or its end and
// feed it. Only the UTF-8 converter decodes first, replacing what the decoder rejects.
void appendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

long decodeUtf8(const std::uint8_t* p, std::size_t n, std::size_t& size) {
  const std::uint8_t b = p[0];
  // Set before the checks, so a rejected byte still moves the caller's loop on by one. p[0] is
  // read unconditionally: n must be at least 1.
  size = 1;
  if (b < 0x80) return b;
  int extra = 0;
  long c = 0;
  long least = 0;
  if ((b & 0xE0) == 0xC0) {
    extra = 1, c = b & 0x1F, least = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    extra = 2, c = b & 0x0F, least = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    extra = 3, c = b & 0x07, least = 0x10000;
  } else {
    return -1;
  }
  if (n <= static_cast<std::size_t>(extra)) return -1;  // cut short
  for (int k = 1; k <= extra; ++k) {
    if ((p[k] & 0xC0) != 0x80) return -1;
    c = (c << 6) | (p[k] & 0x3F);
  }
  // C0 80 gives c = 0, below the least of 0x80 for two bytes, so it is refused.
  if (c < least) return -1;  // overlong
  size = static_cast<std::size_t>(extra) + 1;
  return c;
}

std::string latin1ToUtf8(const std::uint8_t* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n && p[i] != 0; ++i) appendUtf8(out, p[i]);
  return out;
}

std::string utf8ToUtf8(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
  std::string out;
  while (i < n && p[i] != 0) {
    std::size_t size = 1;
    const long c = decodeUtf8(p + i, n - i, size);
    // ED A0 80 decodes to the surrogate 0xD800 with size 3, so it becomes a single U+FFFD.
    appendUtf8(out, c < 0 ? kReplacementCharacter : validCodePoint(static_cast<std::uint32_t>(c)));
    i += size;
  }
  return out;
}

}  // namespace host
