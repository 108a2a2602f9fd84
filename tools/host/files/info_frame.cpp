// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/info_frame.h"

#include <cstring>

#include "files/byte_order.h"

namespace host {
namespace {

constexpr std::uint32_t kXingFrames = 1;
constexpr std::uint32_t kXingBytes = 2;
constexpr std::uint32_t kXingToc = 4;
constexpr std::uint32_t kXingQuality = 8;
constexpr std::size_t kTocEntries = 100;
// The VBRI header sits 32 bytes behind the frame header, whatever the channel mode.
constexpr std::size_t kVbriOffset = 4 + 32;
constexpr std::size_t kLameTagSize = 36;

bool isXingAt(const std::uint8_t* p) {
  return std::memcmp(p, "Xing", 4) == 0 || std::memcmp(p, "Info", 4) == 0;
}

// CRC-16 with the polynomial 0x8005, bits reflected, starting from 0: the LAME tag's check.
std::uint16_t lameCrc(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  return static_cast<std::uint16_t>(crc);
}

// The LAME tag (or the one ffmpeg writes in its image) at `frame + at`. Its last two bytes are a
// CRC of the frame up to them; old encoders wrote only a version string here, so without a
// matching CRC the delay and padding are not believed.
void readLameTag(const std::uint8_t* frame, std::size_t at, InfoFrame& info) {
  const std::uint8_t* p = frame + at;
  if (std::memcmp(p, "LAME", 4) != 0 && std::memcmp(p, "Lavf", 4) != 0 &&
      std::memcmp(p, "Lavc", 4) != 0) {
    return;
  }
  const std::uint16_t stored = static_cast<std::uint16_t>((p[34] << 8) | p[35]);
  if (lameCrc(frame, at + 34) != stored) return;
  info.lame = true;
  for (int i = 0; i < 9; ++i) {
    const char c = static_cast<char>(p[i]);
    if (c < 0x20 || c >= 0x7F) break;
    info.encoder += c;
  }
  while (!info.encoder.empty() && info.encoder.back() == ' ') info.encoder.pop_back();
  const std::uint8_t* d = p + 21;
  info.encoderDelay = (d[0] << 4) | (d[1] >> 4);
  info.padding = ((d[1] & 0x0F) << 8) | d[2];
  // The peak sample in 9.23 fixed point (0: not measured), then two gain fields of 16 bits: a
  // name (1 track, 2 album), an originator (0: not set), a sign and the gain in 0.1 dB.
  if (const std::uint32_t peak = be32(p + 11); peak != 0) {
    info.replayGain.trackPeak = peak / 8388608.0;
  }
  for (const std::uint8_t* field : {p + 15, p + 17}) {
    const unsigned bits = (field[0] << 8) | field[1];
    const unsigned name = bits >> 13;
    if (((bits >> 10) & 7) == 0 || (name != 1 && name != 2)) continue;
    const double gain = ((bits & 0x200) != 0 ? -1 : 1) * static_cast<double>(bits & 0x1FF) / 10;
    (name == 1 ? info.replayGain.trackGain : info.replayGain.albumGain) = gain;
  }
}

}  // namespace

std::optional<InfoFrame> parseInfoFrame(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return std::nullopt;
  const std::optional<FrameHeader> header = parseFrameHeader(data);
  if (!header || header->layer != 3) return std::nullopt;
  // Only the bytes of the frame itself count.
  const std::size_t end = header->frameBytes < size ? header->frameBytes : size;

  InfoFrame info;
  info.header = *header;
  // Encoders disagree whether a CRC word moves the Xing header: look at both places.
  for (const std::size_t at : {4 + header->sideInfoBytes, 6 + header->sideInfoBytes}) {
    if (at + 8 > end || !isXingAt(data + at)) continue;
    info.kind = data[at] == 'X' ? InfoKind::kXing : InfoKind::kInfo;
    const std::uint32_t flags = be32(data + at + 4);
    std::size_t field = at + 8;
    if ((flags & kXingFrames) != 0) {
      if (field + 4 > end) return info;
      // A count of 0 is no count: an encoder that wrote it before it knew any.
      if (be32(data + field) != 0) info.frames = be32(data + field);
      field += 4;
    }
    if ((flags & kXingBytes) != 0) {
      if (field + 4 > end) return info;
      info.bytes = be32(data + field);
      field += 4;
    }
    if ((flags & kXingToc) != 0) {
      if (field + kTocEntries > end) return info;
      info.toc.assign(data + field, data + field + kTocEntries);
      field += kTocEntries;
    }
    if ((flags & kXingQuality) != 0) field += 4;
    if (field + kLameTagSize <= end) readLameTag(data, field, info);
    return info;
  }
  if (kVbriOffset + 18 <= end && std::memcmp(data + kVbriOffset, "VBRI", 4) == 0) {
    info.kind = InfoKind::kVbri;
    info.bytes = be32(data + kVbriOffset + 10);
    if (be32(data + kVbriOffset + 14) != 0) info.frames = be32(data + kVbriOffset + 14);
    return info;
  }
  return std::nullopt;
}

bool frameCountFits(const InfoFrame& info, std::int64_t streamBytes) {
  if (!info.frames || *info.frames == 0 || info.header.sampleRate == 0) return false;
  const std::int64_t audio = streamBytes - static_cast<std::int64_t>(info.header.frameBytes);
  if (audio <= 0) return false;
  // Layer III frame sizes: 144 (MPEG-1) or 72 bytes per bit per second of the sample rate;
  // 32 to 320 kbit/s for MPEG-1, 8 to 160 for MPEG-2 and 2.5; one byte more when padded.
  const bool mpeg1 = info.header.version == MpegVersion::kMpeg1;
  const std::int64_t perRate = mpeg1 ? 144 : 72;
  const std::int64_t rate = info.header.sampleRate;
  const std::int64_t smallest = perRate * (mpeg1 ? 32000 : 8000) / rate;
  const std::int64_t largest = perRate * (mpeg1 ? 320000 : 160000) / rate + 1;
  const std::int64_t frames = *info.frames;
  return frames * smallest <= audio && audio <= frames * largest;
}

bool isVariableBitRate(const InfoFrame& info) { return info.kind != InfoKind::kInfo; }

double infoSeconds(const InfoFrame& info) {
  if (!info.frames) return 0;
  return static_cast<double>(*info.frames) * info.header.samplesPerFrame / info.header.sampleRate;
}

std::uint32_t averageBitRate(const InfoFrame& info, std::int64_t streamBytes) {
  if (!frameCountFits(info, streamBytes)) return 0;
  std::int64_t bytes = streamBytes;
  // The header's count, unless it claims more than the file holds.
  if (info.bytes && (streamBytes <= 0 || *info.bytes <= streamBytes)) bytes = *info.bytes;
  bytes -= static_cast<std::int64_t>(info.header.frameBytes);
  if (bytes <= 0) return 0;
  const double seconds = infoSeconds(info);
  const double rate = static_cast<double>(bytes) * 8 / seconds;
  return rate >= 4294967295.0 ? 0 : static_cast<std::uint32_t>(rate + 0.5);
}

}  // namespace host
