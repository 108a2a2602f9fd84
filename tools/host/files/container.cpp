// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/container.h"

#include <algorithm>
#include <string>

#include "files/frame_header.h"
#include "host_error.h"

namespace host {
namespace {

// Up to kTagReadLimit bytes of the tag of `size` bytes at `offset`.
std::vector<std::uint8_t> readTagBytes(InputFile& file, std::int64_t offset, std::int64_t size) {
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::min<std::int64_t>(size, kTagReadLimit)));
  file.seek(offset);
  bytes.resize(file.read(bytes.data(), bytes.size()));
  return bytes;
}

// Lists `tag` behind the tags of its kind and of the kinds before it.
void addTag(StreamLayout& layout, const Tag& tag) {
  auto at = layout.tags.begin();
  while (at != layout.tags.end() && at->kind <= tag.kind) ++at;
  layout.tags.insert(at, tag);
}

// An ID3v2 tag as the layout lists it.
Tag tagOf(const Id3v2Tag& id3v2) {
  Tag tag;
  tag.kind = TagKind::kId3v2;
  tag.offset = id3v2.offset;
  tag.size = id3v2.size;
  tag.appended = id3v2.appended;
  tag.text = id3v2.text;
  tag.majorVersion = id3v2.majorVersion;
  tag.revision = id3v2.revision;
  tag.footer = id3v2.footer;
  tag.truncated = id3v2.truncated;
  return tag;
}

// The ID3v2 tags in front of the stream, one after the other; each moves its start.
void readLeadingId3v2(InputFile& file, StreamLayout& layout) {
  std::uint8_t header[kId3v2HeaderSize];
  while (layout.end - layout.begin >= static_cast<std::int64_t>(kId3v2HeaderSize) &&
         file.readAt(layout.begin, header, sizeof(header))) {
    std::int64_t size = id3v2TagSize(header);
    if (size == 0) break;
    if (tagCount(layout, TagKind::kId3v2) == kMaxId3v2Tags) {
      throw fileError(file.path(), "more than " + std::to_string(kMaxId3v2Tags) +
                                       " ID3v2 tags in front of the stream");
    }
    Id3v2Tag tag;
    tag.majorVersion = header[3];
    tag.revision = header[4];
    tag.offset = layout.begin;
    tag.footer = id3v2HasFooter(header);
    if (size > layout.end - layout.begin) {
      size = layout.end - layout.begin;
      tag.truncated = true;
    }
    tag.size = size;
    readId3v2Frames(readTagBytes(file, tag.offset, size), tag);
    addTag(layout, tagOf(tag));
    layout.begin += size;
    // A stream holds no more of a tag than it reads (the rest is skipped as it arrives).
    file.release(layout.begin);
  }
}

// An ID3v1 tag at the stream's end: takes it off the stream.
bool takeId3v1(InputFile& file, StreamLayout& layout) {
  std::uint8_t tag[kId3v1Size];
  if (!file.readAt(layout.end - static_cast<std::int64_t>(kId3v1Size), tag, sizeof(tag)) ||
      !isId3v1(tag)) {
    return false;
  }
  Tag id3v1;
  id3v1.kind = TagKind::kId3v1;
  id3v1.offset = layout.end - static_cast<std::int64_t>(kId3v1Size);
  id3v1.size = kId3v1Size;
  id3v1.appended = true;
  id3v1.text = readId3v1(tag);
  addTag(layout, id3v1);
  layout.end -= kId3v1Size;
  return true;
}

// Whether a frame of MPEG audio (any kind) ends at `offset`, or an appended ID3v2 tag does:
// a header within the largest frame before it whose frame reaches it exactly.
bool framesEndAt(InputFile& file, std::int64_t begin, std::int64_t offset) {
  constexpr std::int64_t kLargestFrame = 8192;
  const std::int64_t from = std::max(begin, offset - kLargestFrame);
  if (offset - from < 4) return false;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(offset - from));
  if (!file.readAt(from, bytes.data(), bytes.size())) return false;
  const std::size_t n = bytes.size();
  if (n >= kId3v2HeaderSize && id3v2FooterTagSize(bytes.data() + n - kId3v2HeaderSize) != 0) {
    return true;
  }
  for (std::size_t at = 0; at + 4 <= n; ++at) {
    if (bytes[at] != 0xFF) continue;
    const std::optional<FrameHeader> h = parseAnyFrameHeader(bytes.data() + at);
    if (h && !h->freeFormat && h->frameBytes == n - at) return true;
  }
  return false;
}

// An APE tag at the stream's end that fits in it: takes it off the stream.
bool takeApe(InputFile& file, StreamLayout& layout) {
  std::uint8_t bytes[kApeFooterSize];
  if (!file.readAt(layout.end - static_cast<std::int64_t>(kApeFooterSize), bytes, sizeof(bytes))) {
    return false;
  }
  const std::optional<ApeFooter> footer = parseApeFooter(bytes);
  if (!footer || footer->tagSize > layout.end - layout.begin) return false;
  // A footer is 32 bytes that audio can hold too: it is believed only when its items parse and
  // the stream's frames end where the tag begins.
  const std::int64_t tagStart = layout.end - footer->tagSize;
  if (!framesEndAt(file, layout.begin, tagStart)) return false;
  const std::int64_t itemsStart = tagStart + (footer->header ? kApeFooterSize : 0);
  if (!file.readAt(itemsStart, bytes, 0)) return false;  // (a stream no longer holds them)
  const std::vector<std::uint8_t> checked = readTagBytes(file, itemsStart, footer->itemsSize);
  if (!apeItemsParse(checked.data(), checked.size(), footer->itemsSize, footer->itemCount)) {
    return false;
  }
  Tag ape;
  ape.kind = TagKind::kApe;
  ape.offset = layout.end - footer->tagSize;
  ape.size = footer->tagSize;
  ape.appended = true;
  ape.apeVersion = footer->version;
  ape.header = footer->header;
  // The items lie between the header (when there is one) and the footer.
  const std::int64_t itemsAt = ape.offset + (footer->header ? kApeFooterSize : 0);
  const std::vector<std::uint8_t> items = readTagBytes(file, itemsAt, footer->itemsSize);
  ape.text = readApeItems(items.data(), items.size(), footer->itemCount);
  addTag(layout, ape);
  layout.end -= footer->tagSize;
  return true;
}

// An ID3v2.4 tag appended at the stream's end, found by its footer and checked against its
// header: takes it off the stream.
bool takeAppendedId3v2(InputFile& file, StreamLayout& layout) {
  const std::int64_t room = layout.end - layout.begin;
  std::uint8_t footer[kId3v2HeaderSize];
  std::uint8_t header[kId3v2HeaderSize];
  if (!file.readAt(layout.end - static_cast<std::int64_t>(kId3v2HeaderSize), footer,
                   sizeof(footer))) {
    return false;
  }
  const std::int64_t size = id3v2FooterTagSize(footer);
  if (size == 0 || size > room || !file.readAt(layout.end - size, header, sizeof(header)) ||
      id3v2TagSize(header) != size) {
    return false;
  }
  Id3v2Tag tag;
  tag.majorVersion = 4;
  tag.revision = header[4];
  tag.offset = layout.end - size;
  tag.size = size;
  tag.footer = true;
  tag.appended = true;
  readId3v2Frames(readTagBytes(file, tag.offset, size), tag);
  addTag(layout, tagOf(tag));
  layout.end -= size;
  return true;
}

// The tags at the stream's end, in whichever order they were appended: each kind at most once.
void readTrailingTags(InputFile& file, StreamLayout& layout) {
  bool appendedId3v2 = false;
  for (bool found = true; found;) {
    const std::int64_t room = layout.end - layout.begin;
    found = (tagCount(layout, TagKind::kId3v1) == 0 &&
             room >= static_cast<std::int64_t>(kId3v1Size) && takeId3v1(file, layout)) ||
            (tagCount(layout, TagKind::kApe) == 0 &&
             room >= static_cast<std::int64_t>(kApeFooterSize) && takeApe(file, layout)) ||
            (!appendedId3v2 && room >= static_cast<std::int64_t>(2 * kId3v2HeaderSize) &&
             (appendedId3v2 = takeAppendedId3v2(file, layout)));
  }
}

}  // namespace

std::size_t tagCount(const StreamLayout& layout, TagKind kind) {
  return static_cast<std::size_t>(std::count_if(layout.tags.begin(), layout.tags.end(),
                                                [kind](const Tag& t) { return t.kind == kind; }));
}

StreamLayout readStreamLayout(InputFile& file) {
  const std::int64_t fileSize = file.size();
  StreamLayout layout;
  layout.end = fileSize;
  layout.riff = findRiffData(file, fileSize);
  if (layout.riff) {
    layout.begin = layout.riff->begin;
    layout.end = layout.riff->end;
  }
  readLeadingId3v2(file, layout);
  // A stream's end is read last, when the audio has been decoded (readStreamEnd).
  if (!file.streaming()) readTrailingTags(file, layout);
  return layout;
}

void readStreamEnd(InputFile& file, StreamLayout& layout) {
  if (layout.end < 0 || layout.end > file.size()) layout.end = file.size();
  readTrailingTags(file, layout);
}

}  // namespace host
