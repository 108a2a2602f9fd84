// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/container.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "host_error.h"

namespace host {
namespace {

constexpr std::size_t kRiffHeaderSize = 12;
constexpr std::size_t kRiffChunkHeaderSize = 8;
// Chunks walked in a RIFF file before the host gives up looking for "fmt " and "data".
constexpr int kMaxRiffChunks = 4096;
constexpr std::uint16_t kWaveFormatMpeg = 0x0050;
constexpr std::uint16_t kWaveFormatMpegLayer3 = 0x0055;
constexpr std::uint32_t kApeHasHeader = 0x80000000u;
constexpr std::uint32_t kApeIsHeader = 0x20000000u;

std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint32_t be32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
// A 28-bit integer in four bytes of seven bits each; false when a byte has its top bit set.
bool syncsafe(const std::uint8_t* p, std::uint32_t& value) {
  if (((p[0] | p[1] | p[2] | p[3]) & 0x80) != 0) return false;
  value = (static_cast<std::uint32_t>(p[0]) << 21) | (p[1] << 14) | (p[2] << 7) | p[3];
  return true;
}

// Reads exactly `count` bytes at `offset`; false when the file ends first.
bool readAt(InputFile& file, std::int64_t offset, std::uint8_t* buffer, std::size_t count) {
  file.seek(offset);
  return file.read(buffer, count) == count;
}

// Undoes ID3v2 unsynchronisation: every FF 00 stands for FF.
std::vector<std::uint8_t> resynchronised(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> out;
  out.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    out.push_back(data[i]);
    if (data[i] == 0xFF && i + 1 < size && data[i + 1] == 0x00) ++i;
  }
  return out;
}

void appendUtf8(std::string& out, std::uint32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string latin1Text(const std::uint8_t* p, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n && p[i] != 0; ++i) appendUtf8(out, p[i]);
  return out;
}

std::string utf16Text(const std::uint8_t* p, std::size_t n, bool bigEndian, bool byteOrderMark) {
  std::size_t i = 0;
  if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    if (byteOrderMark) bigEndian = p[0] == 0xFE;
    i = 2;
  }
  auto unit = [&](std::size_t at) -> std::uint32_t {
    return bigEndian ? (p[at] << 8) | p[at + 1] : p[at] | (p[at + 1] << 8);
  };
  std::string out;
  for (; i + 1 < n; i += 2) {
    std::uint32_t c = unit(i);
    if (c == 0) break;
    if (c >= 0xD800 && c < 0xDC00 && i + 3 < n) {
      const std::uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low < 0xE000) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    appendUtf8(out, c);  // an unpaired surrogate comes out as U+FFFD
  }
  return out;
}

std::string utf8Text(const std::uint8_t* p, std::size_t n) {
  std::size_t i = 0;
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) i = 3;
  std::string out;
  while (i < n && p[i] != 0) {
    const std::uint8_t b = p[i];
    int extra = 0;
    std::uint32_t c = 0;
    std::uint32_t least = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, least = 0x10000;
    } else {
      appendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    bool valid = i + extra < n;
    for (int k = 1; valid && k <= extra; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) valid = false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    if (!valid || c < least) {
      appendUtf8(out, 0xFFFD);
      ++i;
      continue;
    }
    appendUtf8(out, c);
    i += static_cast<std::size_t>(extra) + 1;
  }
  return out;
}

bool isMpegWaveFormat(std::uint16_t tag) {
  return tag == kWaveFormatMpeg || tag == kWaveFormatMpegLayer3;
}

// A RIFF/WAVE file holding MPEG audio narrows the range to its data chunk.
void findRiffData(InputFile& file, StreamLayout& layout, std::int64_t fileSize) {
  std::uint8_t head[kRiffHeaderSize];
  if (!readAt(file, 0, head, sizeof(head))) return;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return;
  std::int64_t at = kRiffHeaderSize;
  bool sawFormat = false;
  std::uint16_t formatTag = 0;
  for (int i = 0; i < kMaxRiffChunks && at + 8 <= fileSize; ++i) {
    std::uint8_t chunk[kRiffChunkHeaderSize];
    if (!readAt(file, at, chunk, sizeof(chunk))) return;
    const std::uint32_t size = le32(chunk + 4);
    const std::int64_t body = at + static_cast<std::int64_t>(kRiffChunkHeaderSize);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 2) {
      std::uint8_t tag[2];
      if (!readAt(file, body, tag, sizeof(tag))) return;
      formatTag = static_cast<std::uint16_t>(tag[0] | (tag[1] << 8));
      sawFormat = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!sawFormat || !isMpegWaveFormat(formatTag)) return;
      layout.riff = true;
      layout.riffFormatTag = formatTag;
      layout.begin = body;
      // A size of 0 or beyond the file (written by a streaming encoder, or damaged): the data
      // runs to the end of the file.
      const std::int64_t end = body + size;
      layout.end = (size == 0 || end > fileSize) ? fileSize : end;
      return;
    }
    at = body + size + (size & 1);  // chunks are padded to an even size
  }
}

}  // namespace

std::int64_t id3v2TagSize(const std::uint8_t* header) {
  if (std::memcmp(header, "ID3", 3) != 0) return 0;
  const int major = header[3];
  if (major < 2 || major > 4 || header[4] == 0xFF) return 0;
  std::uint32_t size = 0;
  if (!syncsafe(header + 6, size)) return 0;
  const bool footer = major == 4 && (header[5] & 0x10) != 0;
  return static_cast<std::int64_t>(size) + 10 + (footer ? 10 : 0);
}

std::int64_t id3v2FooterTagSize(const std::uint8_t* footer) {
  if (std::memcmp(footer, "3DI", 3) != 0 || footer[3] != 4 || footer[4] == 0xFF) return 0;
  std::uint32_t size = 0;
  if (!syncsafe(footer + 6, size)) return 0;
  return static_cast<std::int64_t>(size) + 20;
}

std::string id3TextToUtf8(const std::uint8_t* body, std::size_t size) {
  if (size == 0) return "";
  const std::uint8_t* p = body + 1;
  const std::size_t n = size - 1;
  switch (body[0]) {
    case 0:
      return latin1Text(p, n);
    case 1:
      return utf16Text(p, n, true, true);
    case 2:
      return utf16Text(p, n, true, false);
    case 3:
      return utf8Text(p, n);
    default:
      return "";
  }
}

TagText readId3v1(const std::uint8_t* tag) {
  // A field is padded with zero bytes or spaces.
  const auto field = [&](std::size_t at, std::size_t size) {
    std::size_t n = 0;
    while (n < size && tag[at + n] != 0) ++n;
    while (n > 0 && tag[at + n - 1] == ' ') --n;
    return latin1Text(tag + at, n);
  };
  TagText text;
  text.title = field(3, 30);
  text.artist = field(33, 30);
  text.album = field(63, 30);
  text.year = field(93, 4);
  // ID3v1.1: a zero byte ends the comment early and the next byte is the track.
  if (tag[125] == 0 && tag[126] != 0) text.track = std::to_string(tag[126]);
  return text;
}

TagText readApeItems(const std::uint8_t* items, std::size_t size, std::uint32_t count) {
  constexpr std::uint32_t kApeItemTypeMask = 0x6;  // 0: UTF-8 text
  struct Key {
    const char* name;
    std::string TagText::*text;
  };
  const Key keys[] = {{"title", &TagText::title},
                      {"artist", &TagText::artist},
                      {"album", &TagText::album},
                      {"year", &TagText::year},
                      {"track", &TagText::track}};
  TagText text;
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count && size - at >= 8; ++i) {
    const std::uint32_t valueSize = le32(items + at);
    const std::uint32_t flags = le32(items + at + 4);
    std::size_t keyEnd = at + 8;
    while (keyEnd < size && items[keyEnd] != 0) ++keyEnd;
    if (keyEnd >= size || valueSize > size - keyEnd - 1) break;  // runs past the tag
    const std::uint8_t* value = items + keyEnd + 1;
    std::string key(reinterpret_cast<const char*>(items + at + 8), keyEnd - at - 8);
    for (char& c : key) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    at = keyEnd + 1 + valueSize;
    if ((flags & kApeItemTypeMask) != 0) continue;  // binary data or a link
    for (const Key& k : keys) {
      std::string& field = text.*(k.text);
      if (key == k.name && field.empty()) field = utf8Text(value, valueSize);
    }
  }
  return text;
}

void readId3v2Frames(const std::vector<std::uint8_t>& bytes, Id3v2Tag& tag) {
  if (bytes.size() < kId3v2HeaderSize) return;
  const int major = bytes[3];
  const std::uint8_t flags = bytes[5];
  if (major == 2 && (flags & 0x40) != 0) return;  // a compressed 2.2 tag: no way to read it
  std::size_t bodyEnd = bytes.size();
  if (tag.size >= static_cast<std::int64_t>(kId3v2HeaderSize)) {
    const std::int64_t declaredEnd = tag.size - (tag.footer ? 10 : 0);
    if (declaredEnd < static_cast<std::int64_t>(bodyEnd)) {
      bodyEnd = static_cast<std::size_t>(declaredEnd);
    }
  }
  if (bodyEnd < kId3v2HeaderSize) return;
  std::vector<std::uint8_t> body(bytes.begin() + kId3v2HeaderSize, bytes.begin() + bodyEnd);
  const bool tagUnsynchronised = (flags & 0x80) != 0;
  // Before 2.4 unsynchronisation covers the whole body, frame headers included.
  if (tagUnsynchronised && major < 4) body = resynchronised(body.data(), body.size());

  std::size_t at = 0;
  if (major >= 3 && (flags & 0x40) != 0 && body.size() >= 4) {  // extended header
    std::uint32_t size = 0;
    if (major == 3) {
      size = be32(body.data()) + 4;  // its size leaves out its own four bytes
    } else if (!syncsafe(body.data(), size)) {
      return;
    }
    at = size;
  }

  const std::size_t idSize = major == 2 ? 3 : 4;
  const std::size_t headerSize = major == 2 ? 6 : 10;
  struct Field {
    const char* id;
    std::string TagText::*text;
  };
  const Field fields[] = {
      {major == 2 ? "TT2" : "TIT2", &TagText::title},
      {major == 2 ? "TP1" : "TPE1", &TagText::artist},
      {major == 2 ? "TAL" : "TALB", &TagText::album},
      {major == 2   ? "TYE"
       : major == 3 ? "TYER"
                    : "TDRC",
       &TagText::year},
      {major == 2 ? "TRK" : "TRCK", &TagText::track},
  };
  while (at < body.size() && body.size() - at >= headerSize) {
    const std::uint8_t* h = body.data() + at;
    if (h[0] == 0) break;  // padding
    std::uint32_t size = 0;
    if (major == 2) {
      size = (h[3] << 16) | (h[4] << 8) | h[5];
    } else if (major == 3) {
      size = be32(h + 4);
    } else if (!syncsafe(h + 4, size)) {
      break;
    }
    if (size > body.size() - at - headerSize) break;  // a frame beyond the tag
    const std::uint8_t* data = h + headerSize;
    std::size_t dataSize = size;
    at += headerSize + size;

    const Field* field = nullptr;
    for (const Field& f : fields) {
      if (std::memcmp(h, f.id, idSize) == 0) field = &f;
    }
    if (field == nullptr) continue;
    std::vector<std::uint8_t> plain;
    if (major == 3) {
      if ((h[9] & 0xC0) != 0) continue;  // compressed or encrypted
      if ((h[9] & 0x20) != 0) {          // group byte
        if (dataSize < 1) continue;
        ++data, --dataSize;
      }
    } else if (major == 4) {
      if ((h[9] & 0x0C) != 0) continue;  // compressed or encrypted
      if ((h[9] & 0x40) != 0) {          // group byte
        if (dataSize < 1) continue;
        ++data, --dataSize;
      }
      if ((h[9] & 0x01) != 0) {  // data length indicator
        if (dataSize < 4) continue;
        data += 4, dataSize -= 4;
      }
      if ((h[9] & 0x02) != 0 || tagUnsynchronised) {
        plain = resynchronised(data, dataSize);
        data = plain.data();
        dataSize = plain.size();
      }
    }
    std::string& text = tag.text.*(field->text);
    if (text.empty()) text = id3TextToUtf8(data, dataSize);
  }
}

StreamLayout readStreamLayout(InputFile& file) {
  const std::int64_t fileSize = file.size();
  StreamLayout layout;
  layout.end = fileSize;
  findRiffData(file, layout, fileSize);

  // Tags in front, one after the other.
  std::uint8_t header[kId3v2HeaderSize];
  while (layout.end - layout.begin >= static_cast<std::int64_t>(kId3v2HeaderSize) &&
         readAt(file, layout.begin, header, sizeof(header))) {
    std::int64_t size = id3v2TagSize(header);
    if (size == 0) break;
    if (layout.id3v2.size() == kMaxId3v2Tags) {
      throw fileError(file.path(), "more than " + std::to_string(kMaxId3v2Tags) +
                                       " ID3v2 tags in front of the stream");
    }
    Id3v2Tag tag;
    tag.majorVersion = header[3];
    tag.revision = header[4];
    tag.offset = layout.begin;
    tag.footer = tag.majorVersion == 4 && (header[5] & 0x10) != 0;
    if (size > layout.end - layout.begin) {
      size = layout.end - layout.begin;
      tag.truncated = true;
    }
    tag.size = size;
    std::vector<std::uint8_t> bytes(
        static_cast<std::size_t>(std::min<std::int64_t>(size, kTagReadLimit)));
    file.seek(layout.begin);
    bytes.resize(file.read(bytes.data(), bytes.size()));
    readId3v2Frames(bytes, tag);
    layout.id3v2.push_back(tag);
    layout.begin += size;
  }

  // Tags at the end, in whichever order they were appended.
  bool appendedId3v2 = false;
  for (bool found = true; found;) {
    found = false;
    const std::int64_t room = layout.end - layout.begin;
    if (!layout.id3v1 && room >= static_cast<std::int64_t>(kId3v1Size)) {
      std::uint8_t tag[kId3v1Size];
      if (readAt(file, layout.end - kId3v1Size, tag, sizeof(tag)) &&
          std::memcmp(tag, "TAG", 3) == 0) {
        layout.id3v1 = true;
        layout.id3v1Text = readId3v1(tag);
        layout.end -= kId3v1Size;
        found = true;
        continue;
      }
    }
    if (!layout.hasApe && room >= static_cast<std::int64_t>(kApeFooterSize)) {
      std::uint8_t footer[kApeFooterSize];
      if (readAt(file, layout.end - kApeFooterSize, footer, sizeof(footer)) &&
          std::memcmp(footer, "APETAGEX", 8) == 0 && (le32(footer + 20) & kApeIsHeader) == 0) {
        const std::uint32_t size = le32(footer + 12);
        const bool hasHeader = (le32(footer + 20) & kApeHasHeader) != 0;
        const std::int64_t total =
            static_cast<std::int64_t>(size) + (hasHeader ? kApeFooterSize : 0);
        if (size >= kApeFooterSize && total <= room) {
          layout.hasApe = true;
          layout.ape.offset = layout.end - total;
          layout.ape.size = total;
          layout.ape.version = le32(footer + 8);
          layout.ape.header = hasHeader;
          // The items lie between the header (when there is one) and the footer.
          const std::int64_t itemsAt = layout.ape.offset + (hasHeader ? kApeFooterSize : 0);
          std::vector<std::uint8_t> items(static_cast<std::size_t>(std::min<std::int64_t>(
              size - static_cast<std::int64_t>(kApeFooterSize), kTagReadLimit)));
          file.seek(itemsAt);
          items.resize(file.read(items.data(), items.size()));
          layout.ape.text = readApeItems(items.data(), items.size(), le32(footer + 16));
          layout.end -= total;
          found = true;
          continue;
        }
      }
    }
    if (!appendedId3v2 && room >= static_cast<std::int64_t>(2 * kId3v2HeaderSize)) {
      std::uint8_t footer[kId3v2HeaderSize];
      if (readAt(file, layout.end - kId3v2HeaderSize, footer, sizeof(footer))) {
        const std::int64_t size = id3v2FooterTagSize(footer);
        if (size != 0 && size <= room && readAt(file, layout.end - size, header, sizeof(header)) &&
            id3v2TagSize(header) == size) {
          Id3v2Tag tag;
          tag.majorVersion = 4;
          tag.revision = header[4];
          tag.offset = layout.end - size;
          tag.size = size;
          tag.footer = true;
          tag.appended = true;
          std::vector<std::uint8_t> bytes(
              static_cast<std::size_t>(std::min<std::int64_t>(size, kTagReadLimit)));
          file.seek(tag.offset);
          bytes.resize(file.read(bytes.data(), bytes.size()));
          readId3v2Frames(bytes, tag);
          layout.id3v2.push_back(tag);
          layout.end -= size;
          appendedId3v2 = true;
          found = true;
        }
      }
    }
  }
  return layout;
}

}  // namespace host
