// SPDX-License-Identifier: GPL-2.0-or-later
// Where the MPEG audio of a file lies: the tags and wrappers around it. ID3v2 tags in front
// (one or several, versions 2.2 to 2.4, with or without footer), an ID3v1 tag, an APEv2 tag and
// an appended ID3v2.4 tag at the end, and a RIFF/WAVE wrapper whose format tag says MPEG. The
// plug-in's detection tries only the first sync position of what it gets, and tags are full of
// sync-like bytes (JPEG markers, UTF-16 byte-order marks), so the host must never push them.
//
// Sizes in a file are not trusted: a tag or chunk that claims more bytes than the file holds
// ends at the end of the file; a size that cannot be true (an APE tag larger than the stream)
// makes the bytes count as audio, left to the plug-in.
#ifndef MPADEC_HOST_CONTAINER_H
#define MPADEC_HOST_CONTAINER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/input_file.h"

namespace host {

// What a tag says of the recording, as UTF-8, each as the tag gives it (a track may be "3/12",
// a year a whole date); empty when absent. Control characters are kept: whoever prints them
// escapes them.
struct TagText {
  std::string title;
  std::string artist;
  std::string album;
  std::string year;
  std::string track;
};

// One ID3v2 tag.
struct Id3v2Tag {
  int majorVersion = 0;     // 2, 3 or 4
  int revision = 0;         // the byte after the major version
  std::int64_t offset = 0;  // file offset of its "ID3" (or, appended, of its header)
  std::int64_t size = 0;    // bytes in the file: header, body and footer, as skipped
  bool footer = false;
  bool appended = false;   // found at the end of the stream, by its footer
  bool truncated = false;  // its size reached beyond the end of the file
  // TIT2, TPE1, TALB, TDRC (TYER before 2.4), TRCK; TT2, TP1, TAL, TYE, TRK in 2.2.
  TagText text;
};

struct ApeTag {
  std::int64_t offset = 0;    // of its header, or of its items when it has none
  std::int64_t size = 0;      // header (when present), items and footer
  std::uint32_t version = 0;  // 1000 or 2000
  bool header = false;
  TagText text;  // the items Title, Artist, Album, Year and Track (any case)
};

// The byte range of a file that holds the MPEG stream, and what lies around it.
struct StreamLayout {
  std::int64_t begin = 0;
  std::int64_t end = -1;  // -1: the end of the file
  std::vector<Id3v2Tag> id3v2;
  bool id3v1 = false;
  TagText id3v1Text;  // ID3v1 (ISO-8859-1); the track from ID3v1.1
  bool hasApe = false;
  ApeTag ape;
  bool riff = false;                // a RIFF/WAVE file with MPEG audio in its data chunk
  std::uint16_t riffFormatTag = 0;  // 0x0050 (MPEG) or 0x0055 (MPEG layer 3)
};

// Bytes of an ID3v2 header or footer.
constexpr std::size_t kId3v2HeaderSize = 10;
constexpr std::size_t kId3v1Size = 128;
constexpr std::size_t kApeFooterSize = 32;
// Most bytes of one ID3v2 or APE tag read for its texts; the rest is skipped unread.
constexpr std::size_t kTagReadLimit = 1024 * 1024;

// Most ID3v2 tags in front of a stream; files hold one, sometimes two.
constexpr std::size_t kMaxId3v2Tags = 64;

// Finds the stream in `file`. Reads only the file's head and tail (and the tags' bodies up to
// kTagReadLimit each); never fails on malformed tags. Throws HostError naming the file when
// more than kMaxId3v2Tags ID3v2 tags lie in front of the stream.
StreamLayout readStreamLayout(InputFile& file);

// The pieces on their own, for the tests.

// Size of the ID3v2 tag whose 10-byte header is at `header` (header, body and footer), or 0
// when those bytes are no ID3v2 header (version 2 to 4, syncsafe size, no unknown flags).
std::int64_t id3v2TagSize(const std::uint8_t* header);
// The same for a 10-byte ID3v2.4 footer ("3DI").
std::int64_t id3v2FooterTagSize(const std::uint8_t* footer);
// Reads the texts from a whole tag (header first) into `tag`; `bytes` may be cut short.
void readId3v2Frames(const std::vector<std::uint8_t>& bytes, Id3v2Tag& tag);
// The text of an ID3v2 text frame's body (encoding byte first) as UTF-8: its first string,
// ISO-8859-1, UTF-16 with byte-order mark, UTF-16BE or UTF-8. Malformed sequences and unpaired
// surrogates come out as U+FFFD, so the text is valid UTF-8.
std::string id3TextToUtf8(const std::uint8_t* body, std::size_t size);
// The texts of a 128-byte ID3v1 tag ("TAG" first), without the padding of its fields.
TagText readId3v1(const std::uint8_t* tag);
// The texts of an APE tag's items (`items`: the bytes between its header and footer, `count`
// items as the footer says); stops at the first item that runs past the bytes.
TagText readApeItems(const std::uint8_t* items, std::size_t size, std::uint32_t count);

}  // namespace host

#endif  // MPADEC_HOST_CONTAINER_H
