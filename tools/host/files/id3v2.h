// SPDX-License-Identifier: GPL-2.0-or-later
// ID3v2 tags, versions 2.2 to 2.4: their headers and footers, and the texts of their frames.
// Every size in a tag is hostile: a frame that runs past its tag ends the reading.
#ifndef MPADEC_HOST_ID3V2_H
#define MPADEC_HOST_ID3V2_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/tag_text.h"

namespace host {

// One ID3v2 tag.
struct Id3v2Tag {
  int majorVersion = 0;     // 2, 3 or 4
  int revision = 0;         // the byte after the major version
  std::int64_t offset = 0;  // file offset of its "ID3" (or, appended, of its header)
  std::int64_t size = 0;    // bytes in the file: header, body and footer, as skipped
  bool footer = false;
  bool appended = false;   // found at the end of the stream, by its footer
  bool truncated = false;  // its size reached beyond the end of the file
  // TIT2, TPE1, TALB, TDRC (TYER before 2.4), TRCK, TCON, COMM, TXXX:REPLAYGAIN_*, and whether
  // an APIC frame is there; TT2, TP1, TAL, TYE, TRK, TCO, COM, TXX and PIC in 2.2.
  TagText text;
};

// Bytes of an ID3v2 header or footer.
constexpr std::size_t kId3v2HeaderSize = 10;

// Size of the ID3v2 tag whose 10-byte header is at `header` (header, body and footer), or 0
// when those bytes are no ID3v2 header (version 2 to 4, syncsafe size, no unknown flags).
std::int64_t id3v2TagSize(const std::uint8_t* header);
// The same for a 10-byte ID3v2.4 footer ("3DI").
std::int64_t id3v2FooterTagSize(const std::uint8_t* footer);
// Whether the tag whose header is at `header` has a footer (2.4 only).
bool id3v2HasFooter(const std::uint8_t* header);
// Reads the texts from a whole tag (header first) into `tag`; `bytes` may be cut short.
void readId3v2Frames(const std::vector<std::uint8_t>& bytes, Id3v2Tag& tag);
// The text of an ID3v2 text frame's body (encoding byte first) as UTF-8: its first string,
// ISO-8859-1, UTF-16 with byte-order mark, UTF-16BE or UTF-8. Malformed sequences and unpaired
// surrogates come out as U+FFFD, so the text is valid UTF-8.
std::string id3TextToUtf8(const std::uint8_t* body, std::size_t size);

}  // namespace host

#endif  // MPADEC_HOST_ID3V2_H
