// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/riff.h"

#include <cstring>

#include "files/byte_order.h"

namespace host {
namespace {

// Finds the MPEG stream inside a RIFF/WAVE file by walking its chunks from byte 12 and keeping the
// format tag until the data chunk turns up. A data chunk that comes before any format tag, or
// after one that is not MPEG, ends the search with no result.
constexpr std::size_t kRiffHeaderSize = 12;
constexpr std::size_t kRiffChunkHeaderSize = 8;
// Chunks walked in a RIFF file before the host gives up looking for "fmt " and "data".
constexpr int kMaxRiffChunks = 4096;

bool isMpegWaveFormat(std::uint16_t tag) {
  return tag == kWaveFormatMpeg || tag == kWaveFormatMpegLayer3;
}

}  // namespace

std::optional<RiffData> findRiffData(InputFile& file, std::int64_t fileSize) {
  std::uint8_t head[kRiffHeaderSize];
  if (!file.readAt(0, head, sizeof(head))) return std::nullopt;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  std::int64_t at = kRiffHeaderSize;
  std::optional<std::uint16_t> formatTag;
  for (int i = 0; i < kMaxRiffChunks && at + 8 <= fileSize; ++i) {
    std::uint8_t chunk[kRiffChunkHeaderSize];
    if (!file.readAt(at, chunk, sizeof(chunk))) return std::nullopt;
    const std::uint32_t size = le32(chunk + 4);
    const std::int64_t body = at + static_cast<std::int64_t>(kRiffChunkHeaderSize);
    // The size test makes sure that the two tag bytes belong to this chunk.
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 2) {
      std::uint8_t tag[2];
      if (!file.readAt(body, tag, sizeof(tag))) return std::nullopt;
      formatTag = le16(tag);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!formatTag || !isMpegWaveFormat(*formatTag)) return std::nullopt;
      RiffData data;
      data.formatTag = *formatTag;
      data.begin = body;
      // The sum is made in 64 bits, so a 32-bit size near its maximum cannot wrap.
      const std::int64_t end = body + size;
      data.end = (size == 0 || end > fileSize) ? fileSize : end;
      return data;
    }
    // A chunk at 36 with size 5 has its body at 44, so the next one starts at 44 + 5 + 1 = 50.
    at = body + size + (size & 1);  // chunks are padded to an even size
  }
  return std::nullopt;
}

}  // namespace host
