// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/ape.h"

#include <cstring>
#include <string>

#include "files/byte_order.h"
#include "files/text_encoding.h"

namespace host {
namespace {

// Recognises an APE tag from its footer and turns its items into text fields. The container code
// first calls parseApeFooter for the sizes and item count, then apeItemsParse to check that the
// items fill the claimed space, and only then readApeItems. The two item walkers differ in
// strictness: the check rejects the tag on a bad item, while the reader stops and keeps what it
// has gathered.
constexpr std::uint32_t kApeHasHeader = 0x80000000u;
constexpr std::uint32_t kApeIsHeader = 0x20000000u;
constexpr std::uint32_t kApeItemTypeMask = 0x6;  // 0: UTF-8 text

}  // namespace

std::optional<ApeFooter> parseApeFooter(const std::uint8_t* footer) {
  const std::uint32_t flags = le32(footer + 20);
  if (std::memcmp(footer, "APETAGEX", 8) != 0 || (flags & kApeIsHeader) != 0) return std::nullopt;
  const std::uint32_t size = le32(footer + 12);  // items and footer
  if (size < kApeFooterSize) return std::nullopt;
  ApeFooter tag;
  tag.header = (flags & kApeHasHeader) != 0;
  // The stored size leaves out the header: 100 with the header flag set gives a tagSize of 132 and
  // an itemsSize of 68.
  tag.tagSize = static_cast<std::int64_t>(size) + (tag.header ? kApeFooterSize : 0);
  tag.itemsSize = static_cast<std::int64_t>(size) - static_cast<std::int64_t>(kApeFooterSize);
  tag.version = le32(footer + 8);
  tag.itemCount = le32(footer + 16);
  return tag;
}

TagText readApeItems(const std::uint8_t* items, std::size_t size, std::uint32_t count) {
  struct Key {
    const char* name;
    std::string TagText::*text;
  };
  const Key keys[] = {{"title", &TagText::title},    {"artist", &TagText::artist},
                      {"album", &TagText::album},    {"year", &TagText::year},
                      {"track", &TagText::track},    {"genre", &TagText::genre},
                      {"comment", &TagText::comment}};
  TagText text;
  std::size_t at = 0;
  // `at` never passes `size`, so the unsigned subtraction cannot wrap.
  for (std::uint32_t i = 0; i < count && size - at >= 8; ++i) {
    const std::uint32_t valueSize = le32(items + at);
    const std::uint32_t flags = le32(items + at + 4);
    std::size_t keyEnd = at + 8;
    while (keyEnd < size && items[keyEnd] != 0) ++keyEnd;
    if (keyEnd >= size || valueSize > size - keyEnd - 1) break;  // runs past the tag
    const std::uint8_t* value = items + keyEnd + 1;
    std::string key(reinterpret_cast<const char*>(items + at + 8), keyEnd - at - 8);
    for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // Moves on before the type check, so that `continue` below lands on the next item.
    at = keyEnd + 1 + valueSize;
    if ((flags & kApeItemTypeMask) != 0) {  // binary data or a link
      if (key.rfind("cover art", 0) == 0) text.picture = true;
      continue;
    }
    for (const Key& k : keys) {
      std::string& field = text.*(k.text);
      // The first non-empty value wins; later duplicates are ignored.
      if (key == k.name && field.empty()) field = utf8ToUtf8(value, valueSize);
    }
    readReplayGainItem(key, utf8ToUtf8(value, valueSize), text.replayGain);
  }
  return text;
}

bool apeItemsParse(const std::uint8_t* items, std::size_t size, std::int64_t claimed,
                   std::uint32_t count) {
  std::int64_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Beyond the bytes read: what is left cannot be checked.
    if (at + 8 > static_cast<std::int64_t>(size)) return claimed > static_cast<std::int64_t>(size);
    const auto start = static_cast<std::size_t>(at);
    const std::uint32_t valueSize = le32(items + start);
    std::size_t keyEnd = start + 8;
    while (keyEnd < size && items[keyEnd] != 0) {
      if (items[keyEnd] < 0x20 || items[keyEnd] > 0x7E) return false;
      ++keyEnd;
    }
    // An unterminated key is tolerated only when the tag goes on past the bytes read.
    if (keyEnd >= size)
      return claimed > static_cast<std::int64_t>(size) && keyEnd - start - 8 <= 255;
    const std::size_t keyLength = keyEnd - start - 8;
    if (keyLength < 2 || keyLength > 255) return false;
    // Summed in 64 bits, so a huge value size cannot wrap. `at` may pass `size` here while still
    // within `claimed`; the next round then stops before reading.
    at = static_cast<std::int64_t>(keyEnd) + 1 + valueSize;
    if (at > claimed) return false;
  }
  // Bytes left over after the last item fail the tag, and a count of 0 passes only with 0 bytes
  // claimed.
  return at == claimed;
}

}  // namespace host
