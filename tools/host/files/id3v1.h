// SPDX-License-Identifier: GPL-2.0-or-later
// The ID3v1 tag: the last 128 bytes of a file, "TAG" first, fixed ISO-8859-1 fields.
#ifndef MPADEC_HOST_ID3V1_H
#define MPADEC_HOST_ID3V1_H

#include <cstddef>
#include <cstdint>

#include "files/tag_text.h"

namespace host {

constexpr std::size_t kId3v1Size = 128;

// Whether the 128 bytes at `tag` are an ID3v1 tag.
bool isId3v1(const std::uint8_t* tag);
// The texts of a 128-byte ID3v1 tag ("TAG" first), without the padding of its fields; the
// track from ID3v1.1; the genre's name from its number.
TagText readId3v1(const std::uint8_t* tag);

}  // namespace host

#endif  // MPADEC_HOST_ID3V1_H
