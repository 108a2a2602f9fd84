// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/id3v2.h"

#include <cstring>
#include <string>
#include <utility>

#include "files/byte_order.h"
#include "files/tag_text.h"
#include "files/text_encoding.h"

namespace host {
namespace {

constexpr std::uint8_t kTagUnsynchronised = 0x80;
constexpr std::uint8_t kTagExtendedHeader = 0x40;  // 2.2: the tag is compressed
constexpr std::uint8_t kTagFooter = 0x10;
constexpr auto kHeaderBytes = static_cast<std::int64_t>(kId3v2HeaderSize);  // or footer bytes

// A 28-bit integer in four bytes of seven bits each; false when a byte has its top bit set.
bool syncsafe(const std::uint8_t* p, std::uint32_t& value) {
  if (((p[0] | p[1] | p[2] | p[3]) & 0x80) != 0) return false;
  value = (static_cast<std::uint32_t>(p[0]) << 21) | (p[1] << 14) | (p[2] << 7) | p[3];
  return true;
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

// The UTF-16 text of `n` bytes at `p`: big-endian unless a byte-order mark says otherwise
// (when `byteOrderMark` lets it; a mark is skipped either way).
std::string utf16Text(const std::uint8_t* p, std::size_t n, bool bigEndian, bool byteOrderMark) {
  std::size_t i = 0;
  if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    if (byteOrderMark) bigEndian = p[0] == 0xFE;
    i = 2;
  }
  const std::uint8_t* units = p + i;
  return utf16ToUtf8((n - i) / 2, [&](std::size_t k) -> std::uint32_t {
    return bigEndian ? be16(units + 2 * k) : le16(units + 2 * k);
  });
}

// The tag's body: behind its header, up to its footer or the bytes' end, resynchronised when
// the whole of it is (before 2.4, frame headers included).
std::vector<std::uint8_t> tagBody(const std::vector<std::uint8_t>& bytes, const Id3v2Tag& tag) {
  std::size_t bodyEnd = bytes.size();
  if (tag.size >= kHeaderBytes) {
    const std::int64_t declaredEnd = tag.size - (tag.footer ? kHeaderBytes : 0);
    if (declaredEnd < static_cast<std::int64_t>(bodyEnd)) {
      bodyEnd = static_cast<std::size_t>(declaredEnd);
    }
  }
  if (bodyEnd < kId3v2HeaderSize) return {};
  std::vector<std::uint8_t> body(bytes.begin() + kId3v2HeaderSize, bytes.begin() + bodyEnd);
  if ((bytes[5] & kTagUnsynchronised) != 0 && bytes[3] < 4) {
    body = resynchronised(body.data(), body.size());
  }
  return body;
}

// Where the frames start in `body`: behind the extended header when there is one; false when
// its size cannot be read.
bool framesStart(const std::vector<std::uint8_t>& body, int major, std::uint8_t flags,
                 std::size_t& at) {
  at = 0;
  if (major < 3 || (flags & kTagExtendedHeader) == 0 || body.size() < 4) return true;
  std::uint32_t size = 0;
  if (major == 3) {
    size = be32(body.data()) + 4;  // its size leaves out its own four bytes
  } else if (!syncsafe(body.data(), size)) {
    return false;
  }
  at = size;
  return true;
}

// The size of the frame whose header is at `h`; false when it cannot be read.
bool frameSize(const std::uint8_t* h, int major, std::uint32_t& size) {
  if (major == 2) {
    size = (h[3] << 16) | (h[4] << 8) | h[5];
    return true;
  }
  if (major == 3) {
    size = be32(h + 4);
    return true;
  }
  return syncsafe(h + 4, size);
}

// Narrows a frame's `data` to its text by its format flags (2.3 and 2.4): the group byte and
// the data length indicator skipped, unsynchronisation undone into `plain`. False for a frame
// that is compressed or encrypted, or too short for what its flags say it holds.
bool frameText(const std::uint8_t* h, int major, bool tagUnsynchronised, const std::uint8_t*& data,
               std::size_t& size, std::vector<std::uint8_t>& plain) {
  if (major < 3) return true;  // a 2.2 frame header has no format flags
  const std::uint8_t format = h[9];
  const auto skip = [&](std::size_t n) {
    if (size < n) return false;
    data += n, size -= n;
    return true;
  };
  if (major == 3) {
    if ((format & 0xC0) != 0) return false;  // compressed or encrypted
    return (format & 0x20) == 0 || skip(1);  // group byte
  }
  if (major != 4) return true;
  if ((format & 0x0C) != 0) return false;              // compressed or encrypted
  if ((format & 0x40) != 0 && !skip(1)) return false;  // group byte
  if ((format & 0x01) != 0 && !skip(4)) return false;  // data length indicator
  if ((format & 0x02) != 0 || tagUnsynchronised) {
    plain = resynchronised(data, size);
    data = plain.data();
    size = plain.size();
  }
  return true;
}

// Where the string that starts at `p` ends in `n` bytes of `encoding`, and where what follows
// its terminator begins (both `n` when it has none): a zero byte, or a zero pair at an even
// offset in UTF-16.
std::pair<std::size_t, std::size_t> stringEnd(const std::uint8_t* p, std::size_t n,
                                              std::uint8_t encoding) {
  if (encoding == 1 || encoding == 2) {
    for (std::size_t i = 0; i + 1 < n; i += 2) {
      if (p[i] == 0 && p[i + 1] == 0) return {i, i + 2};
    }
    return {n, n};
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == 0) return {i, i + 1};
  }
  return {n, n};
}

// `n` bytes of text in `encoding` as UTF-8.
std::string encodedText(std::uint8_t encoding, const std::uint8_t* p, std::size_t n) {
  std::vector<std::uint8_t> body(n + 1);
  body[0] = encoding;
  if (n != 0) std::memcpy(body.data() + 1, p, n);
  return id3TextToUtf8(body.data(), body.size());
}

// The body of a frame with a description in front of its text (COMM after its language, TXXX):
// the description and the text, as UTF-8.
std::pair<std::string, std::string> describedText(const std::uint8_t* data, std::size_t size,
                                                  std::size_t skip) {
  if (size < 1 + skip) return {};
  const std::uint8_t encoding = data[0];
  const std::uint8_t* p = data + 1 + skip;
  const std::size_t n = size - 1 - skip;
  const auto [end, next] = stringEnd(p, n, encoding);
  return {encodedText(encoding, p, end), encodedText(encoding, p + next, n - next)};
}

// A genre as TCON gives it: a name, an ID3v1 number ("13"), or references to ID3v1 genres in
// parentheses, maybe followed by a name ("(13)", "(13)Pop"; "(RX)" remix, "(CR)" cover).
std::string genreText(const std::string& text) {
  const auto number = [](const std::string& digits) {
    if (digits.empty() || digits.size() > 3) return -1;
    for (const char c : digits) {
      if (c < '0' || c > '9') return -1;
    }
    return std::stoi(digits);
  };
  if (const int n = number(text); n >= 0) {
    const std::string name = id3v1GenreName(n);
    return name.empty() ? text : name;
  }
  std::size_t at = 0;
  std::string first;
  while (at + 1 < text.size() && text[at] == '(' && text[at + 1] != '(') {
    const std::size_t close = text.find(')', at);
    if (close == std::string::npos) break;
    const std::string inner = text.substr(at + 1, close - at - 1);
    std::string name = inner == "RX" ? "Remix" : inner == "CR" ? "Cover" : "";
    if (const int n = number(inner); n >= 0) name = id3v1GenreName(n);
    if (name.empty()) break;
    if (first.empty()) first = name;
    at = close + 1;
  }
  if (at == 0) return text;
  return at < text.size() ? text.substr(at) : first;
}

}  // namespace

std::int64_t id3v2TagSize(const std::uint8_t* header) {
  if (std::memcmp(header, "ID3", 3) != 0) return 0;
  const int major = header[3];
  if (major < 2 || major > 4 || header[4] == 0xFF) return 0;
  std::uint32_t size = 0;
  if (!syncsafe(header + 6, size)) return 0;
  return static_cast<std::int64_t>(size) + kHeaderBytes +
         (id3v2HasFooter(header) ? kHeaderBytes : 0);
}

std::int64_t id3v2FooterTagSize(const std::uint8_t* footer) {
  if (std::memcmp(footer, "3DI", 3) != 0 || footer[3] != 4 || footer[4] == 0xFF) return 0;
  std::uint32_t size = 0;
  if (!syncsafe(footer + 6, size)) return 0;
  return static_cast<std::int64_t>(size) + 2 * kHeaderBytes;
}

bool id3v2HasFooter(const std::uint8_t* header) {
  return header[3] == 4 && (header[5] & kTagFooter) != 0;
}

std::string id3TextToUtf8(const std::uint8_t* body, std::size_t size) {
  if (size == 0) return "";
  const std::uint8_t* p = body + 1;
  const std::size_t n = size - 1;
  switch (body[0]) {
    case 0:
      return latin1ToUtf8(p, n);
    case 1:
      return utf16Text(p, n, true, true);
    case 2:
      return utf16Text(p, n, true, false);
    case 3:
      return utf8ToUtf8(p, n);
    default:
      return "";
  }
}

void readId3v2Frames(const std::vector<std::uint8_t>& bytes, Id3v2Tag& tag) {
  if (bytes.size() < kId3v2HeaderSize) return;
  const int major = bytes[3];
  const std::uint8_t flags = bytes[5];
  if (major == 2 && (flags & kTagExtendedHeader) != 0) return;  // compressed: no way to read it
  const std::vector<std::uint8_t> body = tagBody(bytes, tag);
  std::size_t at = 0;
  if (!framesStart(body, major, flags, at)) return;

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
  enum class CommentTaken { kNone, kDescribed, kPlain } comment = CommentTaken::kNone;
  while (at < body.size() && body.size() - at >= headerSize) {
    const std::uint8_t* h = body.data() + at;
    if (h[0] == 0) break;  // padding
    std::uint32_t size = 0;
    if (!frameSize(h, major, size)) break;
    if (size > body.size() - at - headerSize) break;  // a frame beyond the tag
    const std::uint8_t* data = h + headerSize;
    std::size_t dataSize = size;
    at += headerSize + size;

    const auto is = [&](const char* v22, const char* later) {
      return std::memcmp(h, major == 2 ? v22 : later, idSize) == 0;
    };
    if (is("PIC", "APIC")) {
      tag.text.picture = true;
      continue;
    }
    const Field* field = nullptr;
    for (const Field& f : fields) {
      if (std::memcmp(h, f.id, idSize) == 0) field = &f;
    }
    const bool genre = is("TCO", "TCON");
    const bool isComment = is("COM", "COMM");
    const bool userText = is("TXX", "TXXX");
    if (field == nullptr && !genre && !isComment && !userText) continue;
    std::vector<std::uint8_t> plain;
    if (!frameText(h, major, (flags & kTagUnsynchronised) != 0, data, dataSize, plain)) continue;
    if (field != nullptr) {
      std::string& text = tag.text.*(field->text);
      if (text.empty()) text = id3TextToUtf8(data, dataSize);
    } else if (genre) {
      if (tag.text.genre.empty()) tag.text.genre = genreText(id3TextToUtf8(data, dataSize));
    } else if (isComment) {
      // The comment without a description is the one players show; others (iTunNORM and the
      // like) count only when there is none.
      const auto [description, text] = describedText(data, dataSize, 3);
      if (comment == CommentTaken::kNone ||
          (comment == CommentTaken::kDescribed && description.empty())) {
        tag.text.comment = text;
        comment = description.empty() ? CommentTaken::kPlain : CommentTaken::kDescribed;
      }
    } else {
      const auto [description, value] = describedText(data, dataSize, 0);
      readReplayGainItem(description, value, tag.text.replayGain);
    }
  }
}

}  // namespace host
