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
#include <optional>
#include <vector>

#include "files/ape.h"
#include "files/id3v1.h"
#include "files/id3v2.h"
#include "files/input_file.h"
#include "files/riff.h"
#include "files/tag_text.h"

namespace host {

// The kinds of tag, in the order a layout lists them.
enum class TagKind {
  kId3v2,  // in front of the stream, or appended behind it (version 2.4)
  kApe,    // APEv1 or APEv2, behind the stream
  kId3v1,  // the 128 bytes at the end (ISO-8859-1; the track from ID3v1.1)
};

// One tag around the stream, of any kind. The fields after `text` belong to some kinds only.
struct Tag {
  TagKind kind = TagKind::kId3v2;
  std::int64_t offset = 0;  // file offset of its first byte
  std::int64_t size = 0;    // bytes in the file, as skipped
  bool appended = false;    // behind the stream
  TagText text;
  int majorVersion = 0;          // ID3v2: 2, 3 or 4
  int revision = 0;              // ID3v2: the byte after the major version
  bool footer = false;           // ID3v2: a footer ends it
  bool truncated = false;        // ID3v2: its size reached beyond the end of the file
  std::uint32_t apeVersion = 0;  // APE: 1000 or 2000
  bool header = false;           // APE: a header comes before its items
};

// The byte range of a file that holds the MPEG stream, and what lies around it.
struct StreamLayout {
  std::int64_t begin = 0;
  std::int64_t end = -1;  // -1: the end of the file
  // The tags, by kind in TagKind's order; tags of one kind in the order they were found.
  std::vector<Tag> tags;
  std::optional<RiffData> riff;  // a RIFF/WAVE file with MPEG audio in its data chunk
};

// How many of the layout's tags are of `kind`.
std::size_t tagCount(const StreamLayout& layout, TagKind kind);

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
