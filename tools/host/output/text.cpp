// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/text.h"

#include <cstdint>
#include <cstdio>

#include "files/text_encoding.h"

namespace host {
namespace {

// Characters a terminal acts on or that reorder what it shows: C0 controls, DEL, C1 controls,
// the bidirectional marks, embeddings, overrides and isolates, and the line separators.
bool isHazard(long c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

long nextCodePoint(const std::string& text, std::size_t at, std::size_t& size) {
  const long c =
      decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at, size);
  if (c >= 0 && validCodePoint(static_cast<std::uint32_t>(c)) != static_cast<std::uint32_t>(c)) {
    size = 1;
    return -1;
  }
  return c;
}

std::string hexEscape(const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

namespace {

// The escape both kinds of text write for a line feed, a carriage return or a tab; null for
// any other character.
const char* whitespaceEscape(long c) {
  switch (c) {
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

// `text` with each character that `escape` gives a text for replaced by it; `escape` is handed
// the code point (-1 for a byte that is no UTF-8) and the byte at its start, and gives an empty
// text to keep the character as it stands.
template <typename Escape>
std::string escaped(const std::string& text, Escape escape) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = 1;
    const long c = nextCodePoint(text, at, size);
    const std::string replacement = escape(c, static_cast<unsigned char>(text[at]));
    if (replacement.empty()) {
      out.append(text, at, size);
    } else {
      out += replacement;
    }
    at += size;
  }
  return out;
}

}  // namespace

std::string displayText(const std::string& text) {
  return escaped(text, [](long c, unsigned char byte) -> std::string {
    if (c < 0) return hexEscape("\\x%02x", byte);
    if (const char* e = whitespaceEscape(c)) return e;
    if (c < 0x20 || c == 0x7F) return hexEscape("\\x%02x", static_cast<unsigned>(c));
    if (isHazard(c)) return hexEscape("\\u%04x", static_cast<unsigned>(c));
    return "";
  });
}

bool isUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = 1;
    if (nextCodePoint(text, at, size) < 0) return false;
    at += size;
  }
  return true;
}

std::string jsonString(const std::string& text) {
  return "\"" +
         escaped(text,
                 [](long c, unsigned char) -> std::string {
                   if (c == '"') return "\\\"";
                   if (c == '\\') return "\\\\";
                   if (const char* e = whitespaceEscape(c)) return e;
                   if (c < 0) return "\\ufffd";
                   if (isHazard(c)) return hexEscape("\\u%04x", static_cast<unsigned>(c));
                   return "";
                 }) +
         "\"";
}

}  // namespace host
