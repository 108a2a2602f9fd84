// SPDX-License-Identifier: GPL-2.0-or-later
// APE tags (versions 1 and 2) at the end of a file: found by their 32-byte footer, with or
// without a header in front of their items.
#ifndef MPADEC_HOST_APE_H
#define MPADEC_HOST_APE_H

#include <cstddef>
#include <cstdint>
#include <optional>

#include "files/tag_text.h"

namespace host {

constexpr std::size_t kApeFooterSize = 32;

// What an APE footer says of its tag.
struct ApeFooter {
  std::int64_t tagSize = 0;    // header (when present), items and footer
  std::int64_t itemsSize = 0;  // the bytes between the header (or the tag's start) and footer
  std::uint32_t version = 0;
  std::uint32_t itemCount = 0;
  bool header = false;
};

// The footer at `footer` (32 bytes), or nothing when they are no APE footer or it claims less
// than itself.
std::optional<ApeFooter> parseApeFooter(const std::uint8_t* footer);
// The texts of an APE tag's items (`items`: the bytes between its header and footer, `count`
// items as the footer says); stops at the first item that runs past the bytes.
TagText readApeItems(const std::uint8_t* items, std::size_t size, std::uint32_t count);
// Whether the `count` items parse and fill the `claimed` bytes between header and footer
// exactly: each a value size and flags, a key of 2 to 255 printable ASCII characters and its
// NUL, and the value. Of a tag larger than the `size` bytes read, the items that start within
// them are checked.
bool apeItemsParse(const std::uint8_t* items, std::size_t size, std::int64_t claimed,
                   std::uint32_t count);

}  // namespace host

#endif  // MPADEC_HOST_APE_H
