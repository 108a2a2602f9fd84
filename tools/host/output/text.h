// SPDX-License-Identifier: GPL-2.0-or-later
// Text the host prints, made safe: names and tag texts come from files and command lines, so
// everything printed passes displayText() or jsonString(), and no control character or escape
// sequence reaches a terminal raw. Also the few number formats the reports share.
#ifndef MPADEC_HOST_TEXT_H
#define MPADEC_HOST_TEXT_H

#include <cstddef>
#include <string>

namespace host {

// `text` safe to print on a terminal, escaped where needed: C0 controls and DEL as \n, \r, \t
// or \xNN, C1 controls and the invisible characters that reorder text (bidirectional
// overrides) as \uNNNN, and bytes that are no UTF-8 as \xNN. Anything else stays as it is.
std::string displayText(const std::string& text);
// `text` as a JSON string, quotes included: always valid JSON, whatever the bytes. Controls and
// the characters displayText() escapes are \u escapes; a byte that is no UTF-8 is U+FFFD.
std::string jsonString(const std::string& text);
// Whether `text` is UTF-8 throughout.
bool isUtf8(const std::string& text);

// The code point of the UTF-8 sequence at text[at], and its length in `size`; -1 (size 1) for a
// byte that starts no valid sequence (malformed, overlong, a surrogate, beyond U+10FFFF).
long nextCodePoint(const std::string& text, std::size_t at, std::size_t& size);

// `value` as printf's `format` (one conversion of a double) writes it.
std::string formatted(const char* format, double value);
// `value` as printf's `format` (one conversion of an unsigned) writes it.
std::string hexEscape(const char* format, unsigned value);

}  // namespace host

#endif  // MPADEC_HOST_TEXT_H
