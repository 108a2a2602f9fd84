// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/id3v1.h"

#include <cstring>
#include <string>

#include "files/text_encoding.h"

namespace host {

bool isId3v1(const std::uint8_t* tag) { return std::memcmp(tag, "TAG", 3) == 0; }

TagText readId3v1(const std::uint8_t* tag) {
  // A field is padded with zero bytes or spaces.
  const auto field = [&](std::size_t at, std::size_t size) {
    std::size_t n = 0;
    while (n < size && tag[at + n] != 0) ++n;
    while (n > 0 && tag[at + n - 1] == ' ') --n;
    return latin1ToUtf8(tag + at, n);
  };
  TagText text;
  text.title = field(3, 30);
  text.artist = field(33, 30);
  text.album = field(63, 30);
  text.year = field(93, 4);
  // ID3v1.1: a zero byte ends the comment early and the next byte is the track.
  const bool v11 = tag[125] == 0 && tag[126] != 0;
  if (v11) text.track = std::to_string(tag[126]);
  text.comment = field(97, v11 ? 28 : 30);
  text.genre = id3v1GenreName(tag[127]);
  return text;
}

}  // namespace host
