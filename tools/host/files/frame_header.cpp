// SPDX-License-Identifier: GPL-2.0-or-later
#include "files/frame_header.h"

namespace host {
namespace {

// kbit/s by bit-rate index 1 to 14.
constexpr std::uint16_t kMpeg1Rates[3][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
constexpr std::uint16_t kLsfRates[2][14] = {
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}};
constexpr std::uint32_t kMpeg1SampleRates[3] = {44100, 48000, 32000};

}  // namespace

std::optional<FrameHeader> parseFrameHeader(const std::uint8_t* p) {
  return parseFrameHeader(p, 0);
}

// Reads p[0] to p[3], so the caller must hold four bytes. A `freeBitRate` of 0 refuses free-format
// headers, since their frame size could not be worked out.
std::optional<FrameHeader> parseFrameHeader(const std::uint8_t* p, std::uint32_t freeBitRate) {
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return std::nullopt;
  const int versionBits = (p[1] >> 3) & 3;
  const int layerBits = (p[1] >> 1) & 3;
  const int rateIndex = p[2] >> 4;
  const int sampleRateIndex = (p[2] >> 2) & 3;
  // Besides refusing reserved values, this keeps the table lookups below in range: the rate index
  // less one stays within 0 to 13, the sample rate index within 0 to 2.
  if (versionBits == 1 || layerBits == 0 || (rateIndex == 0 && freeBitRate == 0) ||
      rateIndex == 15 || sampleRateIndex == 3) {
    return std::nullopt;
  }
  FrameHeader h;
  h.version = versionBits == 3   ? MpegVersion::kMpeg1
              : versionBits == 2 ? MpegVersion::kMpeg2
                                 : MpegVersion::kMpeg25;
  // The bits count downwards: 3 is layer I, 2 is layer II, 1 is layer III.
  h.layer = 4 - layerBits;
  h.crc = (p[1] & 1) == 0;
  const bool lsf = h.version != MpegVersion::kMpeg1;
  h.freeFormat = rateIndex == 0;
  if (h.freeFormat) {
    h.bitRate = freeBitRate;
  } else {
    const int kbps = lsf ? kLsfRates[h.layer == 1 ? 0 : 1][rateIndex - 1]
                         : kMpeg1Rates[h.layer - 1][rateIndex - 1];
    h.bitRate = static_cast<std::uint32_t>(kbps) * 1000;
  }
  // MPEG-2 halves the MPEG-1 rates, MPEG-2.5 quarters them.
  h.sampleRate = kMpeg1SampleRates[sampleRateIndex] >> (h.version == MpegVersion::kMpeg1   ? 0
                                                        : h.version == MpegVersion::kMpeg2 ? 1
                                                                                           : 2);
  h.mode = static_cast<ChannelMode>(p[3] >> 6);
  h.channels = h.mode == ChannelMode::kMono ? 1 : 2;
  const std::uint32_t padding = (p[2] >> 1) & 1;
  h.paddingBytes = padding * (h.layer == 1 ? 4 : 1);
  if (h.layer == 1) {
    h.samplesPerFrame = 384;
    h.frameBytes = (12 * h.bitRate / h.sampleRate + padding) * 4;
  } else if (h.layer == 2 || !lsf) {
    h.samplesPerFrame = 1152;
    // 128000 bit/s at 44100 Hz gives 417 bytes, 418 with padding.
    h.frameBytes = 144 * h.bitRate / h.sampleRate + padding;
  } else {
    h.samplesPerFrame = 576;
    h.frameBytes = 72 * h.bitRate / h.sampleRate + padding;
  }
  if (h.layer == 3)
    h.sideInfoBytes = lsf ? (h.channels == 1 ? 9 : 17) : (h.channels == 1 ? 17 : 32);
  return h;
}

// The 8000 only gets a free-format header past the check for a missing rate; the rate and size
// derived from it mean nothing and are cleared again.
std::optional<FrameHeader> parseAnyFrameHeader(const std::uint8_t* p) {
  std::optional<FrameHeader> header = parseFrameHeader(p, 8000);
  if (header && header->freeFormat) {
    header->bitRate = 0;
    header->frameBytes = 0;
  }
  return header;
}

// Works the frame size formula backwards from the distance to the next matching header.
// ChainWalker keeps a nonzero result for the whole stream; after 0 it measures again at the next
// candidate.
std::uint32_t measureFreeBitRate(const std::uint8_t* data, std::size_t size, std::size_t at) {
  if (at + 4 > size) return 0;
  const std::uint8_t* p = data + at;
  const int layer = 4 - ((p[1] >> 1) & 3);
  const int sampleRateBits = (p[2] >> 2) & 3;
  const int versionBits = (p[1] >> 3) & 3;
  const std::optional<FrameHeader> self = parseFrameHeader(p, 8000);
  if (!self) return 0;
  const std::uint32_t pad = (p[2] >> 1) & 1;
  const std::uint32_t slots = layer == 3 && versionBits != 3 ? 72 : 144;
  // libmad searches from behind the header (and its CRC word) for the next sync word.
  for (std::size_t q = at + (self->crc ? 6 : 4); q + 4 <= size; ++q) {
    const std::uint8_t* n = data + q;
    if (n[0] != 0xFF || (n[1] & 0xE0) != 0xE0) continue;
    if (((n[1] >> 3) & 3) == 1 || ((n[1] >> 1) & 3) == 0 || (n[2] >> 4) == 15 ||
        ((n[2] >> 2) & 3) == 3) {
      continue;
    }
    if (4 - ((n[1] >> 1) & 3) != layer || ((n[2] >> 2) & 3) != sampleRateBits ||
        ((n[1] >> 3) & 3) != versionBits) {
      continue;
    }
    const std::uint64_t distance = q - at;
    // Adding one slot makes up for the rounding down in the frame size. At 44100 Hz in MPEG-1
    // layer III, an unpadded distance of 417 gives 44100 * 418 / 144 / 1000 = 128; without the
    // added byte it would come to 127.
    const std::uint64_t kbps =
        layer == 1 ? std::uint64_t{self->sampleRate} * (distance - 4 * pad + 4) / 48 / 1000
                   : std::uint64_t{self->sampleRate} * (distance - pad + 1) / slots / 1000;
    // A match too close to give 8 kbit/s is passed over and the search goes on. Beyond 640 in
    // layer III it stops, as later matches lie farther off and only raise the rate.
    if (kbps >= 8) {
      if (layer == 3 && kbps > 640) return 0;
      return static_cast<std::uint32_t>(kbps * 1000);
    }
  }
  return 0;
}

}  // namespace host
