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
#include <vector>

#include "files/ape.h"
#include "files/id3v1.h"
#include "files/id3v2.h"
#include "files/input_file.h"
#include "files/tag_text.h"

namespace host {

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

// Most bytes of one ID3v2 or APE tag read for its texts; the rest is skipped unread.
constexpr std::size_t kTagReadLimit = 1024 * 1024;

// Most ID3v2 tags in front of a stream; files hold one, sometimes two.
constexpr std::size_t kMaxId3v2Tags = 64;

// Finds the stream in `file`. Reads only the file's head and tail (and the tags' bodies up to
// kTagReadLimit each); never fails on malformed tags. Throws HostError naming the file when
// more than kMaxId3v2Tags ID3v2 tags lie in front of the stream.
// A stream that cannot seek is read once, so only its head is read here: its end is left at
// the stream's end, for readStreamEnd.
StreamLayout readStreamLayout(InputFile& file);

// Takes the tags at the end of a stream that cannot seek off `layout`, once the stream has
// ended: what of them the stream still holds (see InputFile::release) is read.
void readStreamEnd(InputFile& file, StreamLayout& layout);

}  // namespace host

#endif  // MPADEC_HOST_CONTAINER_H
