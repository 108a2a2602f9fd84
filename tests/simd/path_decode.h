// SPDX-License-Identifier: GPL-2.0-or-later
// libmad's output on one code path, for comparing the paths with each other: the
// tests in this directory and the differential fuzz target (fuzz/simd_target.cpp) use it.
//
// Paths are those of mad_simd.h (the bundled libmad's test hook); kRotate changes the path at
// every frame, in turn through every available one, which checks that the paths share the
// filter bank's state exactly.
#ifndef MPADEC_TESTS_SIMD_PATH_DECODE_H
#define MPADEC_TESTS_SIMD_PATH_DECODE_H

#include <mad.h>
#include <mad_simd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mpadec_test {

inline constexpr int kRotate = -1;

// The available paths, scalar first.
inline std::vector<unsigned> AvailablePaths() {
  std::vector<unsigned> paths;
  for (unsigned p = 0; p < MAD_SIMD_PATHS; ++p) {
    if (mad_simd_available(p)) paths.push_back(p);
  }
  return paths;
}

// Every synthesised sample (28 fraction bits, both channels, frame after frame) and, per frame
// that libmad reports as an error, the error code, in decoding order.
struct PathOutput {
  std::vector<std::int32_t> samples;
  std::vector<int> errors;
  bool operator==(const PathOutput& o) const { return samples == o.samples && errors == o.errors; }
};

// Puts synth and frame on the path for the frame with index frameIndex (paths:
// AvailablePaths()); false if the path is not available. A fixed path is set once, before the
// first frame.
inline bool SelectPath(mad_synth* synth, mad_frame* frame, int path, std::size_t frameIndex,
                       const std::vector<unsigned>& paths) {
  if (path != kRotate) {
    if (frameIndex != 0) return true;
    return mad_synth_use_path(synth, static_cast<unsigned>(path)) != 0 &&
           mad_frame_use_path(frame, static_cast<unsigned>(path)) != 0;
  }
  synth->simd = frame->simd = paths[frameIndex % paths.size()];  // known to be available
  return true;
}

inline void AppendPcm(const mad_pcm& pcm, std::vector<std::int32_t>* out) {
  for (unsigned ch = 0; ch < pcm.channels; ++ch) {
    out->insert(out->end(), pcm.samples[ch], pcm.samples[ch] + pcm.length);
  }
}

// The stream decoded in one buffer (with MAD_BUFFER_GUARD zero bytes behind it); with
// alwaysWide, every layer III granule in libmad's wide form (mad_frame_always_wide()).
inline PathOutput DecodeOnPath(const std::uint8_t* data, std::size_t size, int path,
                               bool alwaysWide = false) {
  PathOutput out;
  const std::vector<unsigned> paths = AvailablePaths();
  std::vector<unsigned char> buffer(size + MAD_BUFFER_GUARD, 0);
  if (size != 0) std::memcpy(buffer.data(), data, size);
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  const bool ready = !alwaysWide || mad_frame_always_wide(&frame) != 0;
  mad_stream_buffer(&stream, buffer.data(), static_cast<unsigned long>(buffer.size()));
  for (std::size_t n = 0; ready; ++n) {
    if (!SelectPath(&synth, &frame, path, n, paths)) break;
    if (mad_frame_decode(&frame, &stream) == -1) {
      if (!MAD_RECOVERABLE(stream.error)) break;
      out.errors.push_back(stream.error);
      continue;
    }
    mad_synth_frame(&synth, &frame);
    AppendPcm(synth.pcm, &out.samples);
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return out;
}

// A frame header for synthesis alone: bit 0 of shape chooses one or two channels, shape / 2 % 3
// 12, 18 or 36 rows.
inline void SetShape(mad_frame* frame, std::uint8_t shape) {
  frame->header.mode = (shape & 1) ? MAD_MODE_STEREO : MAD_MODE_SINGLE_CHANNEL;
  frame->header.flags = 0;
  switch ((shape >> 1) % 3) {
    case 0:
      frame->header.layer = MAD_LAYER_I;  // 12 rows
      break;
    case 1:
      frame->header.layer = MAD_LAYER_III;  // 18 rows
      frame->header.flags = MAD_FLAG_LSF_EXT;
      break;
    default:
      frame->header.layer = MAD_LAYER_II;  // 36 rows
      break;
  }
}

// Subband samples taken straight from the bytes (any 32-bit values, which no valid stream
// reaches), synthesised frame by frame: the first byte of each frame chooses one or two
// channels and 12, 18 or 36 rows, then the rows' samples follow, four bytes each (zero
// where the bytes run out). Stops after the frame in which the bytes end.
inline std::vector<std::int32_t> SynthesizeRaw(const std::uint8_t* data, std::size_t size,
                                               int path) {
  std::vector<std::int32_t> out;
  const std::vector<unsigned> paths = AvailablePaths();
  mad_frame frame;
  mad_synth synth;
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  std::size_t pos = 0;
  for (std::size_t n = 0; pos < size; ++n) {
    SetShape(&frame, data[pos++]);
    const unsigned channels = MAD_NCHANNELS(&frame.header);
    const unsigned rows = MAD_NSBSAMPLES(&frame.header);
    for (unsigned ch = 0; ch < channels; ++ch) {
      for (unsigned s = 0; s < rows; ++s) {
        for (unsigned sb = 0; sb < 32; ++sb) {
          std::uint32_t v = 0;
          for (int b = 0; b < 4; ++b) {
            v = (v << 8) | (pos < size ? data[pos] : 0u);
            ++pos;
          }
          frame.sbsample[ch][s][sb] = static_cast<mad_fixed_t>(v);
        }
      }
    }
    if (!SelectPath(&synth, &frame, path, n, paths)) break;
    mad_synth_frame(&synth, &frame);
    AppendPcm(synth.pcm, &out);
  }
  mad_synth_finish(&synth);
  mad_frame_finish(&frame);
  return out;
}

// A layer III stream whose side information and main data are the given bytes: frame after
// frame, a control byte, then the frame's side information and main data, as many bytes as
// the frame holds (zero where the bytes run out). The control byte chooses the header (bits
// 0-1: MPEG-1 44.1 kHz 128 kbit/s joint stereo, MPEG-1 48 kHz 320 kbit/s joint stereo, MPEG-1
// 32 kHz 64 kbit/s mono, MPEG-2 22.05 kHz 64 kbit/s joint stereo; bits 4-5: the stereo mode
// extension); bit 2 set keeps main_data_begin as the bytes give it (else 0: the main data is
// the frame's own); bit 3 set keeps every part2_3_length and big_values as given (else they are
// cut to what the frame holds, so that most granules reach the Huffman decoder). Stops after
// the frame in which the bytes end.
inline std::vector<std::uint8_t> LayerIIIFrames(const std::uint8_t* data, std::size_t size) {
  struct Kind {
    std::uint8_t header[3];  // the header after its first byte 0xFF, mode extension 0
    std::size_t length;      // of the frame, header included
    bool lsf, mono;
  };
  static const Kind kKinds[4] = {{{0xfb, 0x90, 0x40}, 417, false, false},
                                 {{0xfb, 0xe4, 0x40}, 960, false, false},
                                 {{0xfb, 0x58, 0xc0}, 288, false, true},
                                 {{0xf3, 0x80, 0x40}, 208, true, false}};
  auto put = [](std::uint8_t* bytes, unsigned at, unsigned bits, unsigned value) {
    for (unsigned i = 0; i < bits; ++i, ++at) {
      const unsigned bit = (value >> (bits - 1 - i)) & 1u, mask = 0x80u >> (at % 8);
      bytes[at / 8] = static_cast<std::uint8_t>(bit ? bytes[at / 8] | mask : bytes[at / 8] & ~mask);
    }
  };
  auto get = [](const std::uint8_t* bytes, unsigned at, unsigned bits) {
    unsigned value = 0;
    for (unsigned i = 0; i < bits; ++i, ++at)
      value = (value << 1) | ((bytes[at / 8] >> (7 - at % 8)) & 1u);
    return value;
  };
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  while (pos < size) {
    const std::uint8_t control = data[pos++];
    const Kind& kind = kKinds[control & 3];
    const std::size_t start = out.size();
    out.push_back(0xff);
    out.insert(out.end(), kind.header, kind.header + 3);
    out[start + 3] = static_cast<std::uint8_t>(out[start + 3] | ((control >> 4) & 3) << 4);
    for (std::size_t i = 4; i < kind.length; ++i) out.push_back(pos < size ? data[pos++] : 0);
    std::uint8_t* side = &out[start + 4];
    const unsigned channels = kind.mono ? 1 : 2, granules = kind.lsf ? 1 : 2;
    const unsigned sideBytes = kind.lsf ? (kind.mono ? 9 : 17) : (kind.mono ? 17 : 32);
    // main_data_begin, private bits and scfsi, then one block of fields per granule and channel
    // that starts with part2_3_length (12 bits) and big_values (9 bits).
    const unsigned beginBits = kind.lsf ? 8 : 9;
    const unsigned first = kind.lsf ? beginBits + (kind.mono ? 1 : 2) : (kind.mono ? 18 : 20);
    const unsigned block = kind.lsf ? 63 : 59;
    if (!(control & 4)) put(side, 0, beginBits, 0);
    if (!(control & 8)) {
      const unsigned budget =
          static_cast<unsigned>(kind.length - 4 - sideBytes) * 8 / (granules * channels);
      for (unsigned g = 0; g < granules * channels; ++g) {
        const unsigned at = first + g * block;
        put(side, at, 12, get(side, at, 12) % (budget + 1));
        put(side, at + 12, 9, get(side, at + 12, 9) % 289);
      }
    }
  }
  return out;
}

// Block shapes that LayerIIIShapedFrames() gives a granule's channel.
enum class BlockShape : unsigned { kAsGiven = 0, kShort = 1, kMixed = 2, kLong = 3 };

// MPEG-1 layer III frames at 320 kbit/s built around the bytes, so that most of them decode
// and their Huffman data is the bytes' own: per frame, one control byte (bits 0-1: the sample
// rate, 44.1, 48 or 32 kHz; 2-3: the channel mode; 4-5: the mode extension; 6: the global
// gains as given, or cut to 150-181, as in real streams; 7: long blocks (BlockShape::kLong) are
// start or stop blocks, block type 1 or 3 as the side information's mixed-block bit says), one
// byte of block shapes (two bits per granule and channel, see BlockShape), then the side
// information and main data.
// With loud, the global gains are cut to 196-227 whatever bit 6 says: with random Huffman
// data most granules then hold lines beyond libmad's fixed-point range and go the wide way,
// others not, and a wide granule's overlap meets both kinds.
// The side information is patched to start with main_data_begin 0, without scfsi, with
// nearly the granule's share of the main data as part2_3_length and fewer big_values than
// random Huffman data can fill, valid Huffman tables and the chosen block types. Bytes that run out
// are zeros.
inline std::vector<std::uint8_t> LayerIIIShapedFrames(const std::uint8_t* data, std::size_t size,
                                                      bool loud = false) {
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  auto next = [&]() -> std::uint8_t { return pos < size ? data[pos++] : 0; };
  while (pos < size) {
    static const unsigned kRates[3] = {44100, 48000, 32000};
    const std::uint8_t control = next(), shapes = next();
    const unsigned rate = (control & 3) % 3, mode = (control >> 2) & 3;
    const unsigned channels = mode == 3 ? 1 : 2, sideBytes = channels == 1 ? 17 : 32;
    const std::size_t frameBytes = 144u * 320000u / kRates[rate];
    std::vector<std::uint8_t> frame(frameBytes, 0);
    frame[0] = 0xff;
    frame[1] = 0xfb;  // MPEG-1 layer III, no CRC
    frame[2] = static_cast<std::uint8_t>(14u << 4 | rate << 2);
    frame[3] = static_cast<std::uint8_t>(mode << 6 | ((control >> 4) & 3) << 4);
    for (std::size_t i = 4; i < frameBytes; ++i) frame[i] = next();
    // Bit n of the side information, counted from its first byte's top bit.
    auto put = [&](unsigned at, unsigned bits, unsigned value) {
      for (unsigned b = 0; b < bits; ++b) {
        const unsigned n = at + b, bit = (value >> (bits - 1 - b)) & 1u;
        std::uint8_t& byte = frame[4 + n / 8];
        byte = static_cast<std::uint8_t>((byte & ~(0x80u >> (n % 8))) | bit << (7 - n % 8));
      }
    };
    auto get = [&](unsigned at, unsigned bits) {
      unsigned value = 0;
      for (unsigned b = 0; b < bits; ++b) {
        const unsigned n = at + b;
        value = value << 1 | ((frame[4 + n / 8] >> (7 - n % 8)) & 1u);
      }
      return value;
    };
    put(0, 9, 0);                                   // main_data_begin
    put(channels == 1 ? 14 : 12, 4 * channels, 0);  // scfsi: libmad rejects it with short blocks
    const unsigned mainBits = 8u * static_cast<unsigned>(frameBytes - 4 - sideBytes);
    unsigned at = channels == 1 ? 18 : 20;
    for (unsigned gc = 0; gc < 2 * channels; ++gc, at += 59) {
      put(at, 12, mainBits / (2 * channels) - get(at, 12) % 64);
      put(at + 12, 9, get(at + 12, 9) % 128);
      if (loud) {
        put(at + 21, 8, 196 + get(at + 21, 8) % 32);
      } else if (control & 0x40) {
        put(at + 21, 8, 150 + get(at + 21, 8) % 32);
      }
      switch (static_cast<BlockShape>((shapes >> (2 * gc)) & 3)) {
        case BlockShape::kAsGiven:
          break;
        case BlockShape::kShort:
          put(at + 33, 4, 0xc);  // window switching, block type 2, not mixed
          break;
        case BlockShape::kMixed:
          put(at + 33, 4, 0xd);
          break;
        case BlockShape::kLong:
          if (control & 0x80) {
            put(at + 33, 4, get(at + 36, 1) ? 0xe : 0xa);  // window switching, type 3 or 1
          } else {
            put(at + 33, 1, 0);
          }
          break;
      }
      // Huffman tables 4 and 14 do not exist.
      const unsigned tables = get(at + 33, 1) ? 2 : 3, first = get(at + 33, 1) ? at + 37 : at + 34;
      for (unsigned t = 0; t < tables; ++t) {
        const unsigned table = get(first + 5 * t, 5);
        if (table == 4 || table == 14) put(first + 5 * t, 5, table + 1);
      }
    }
    out.insert(out.end(), frame.begin(), frame.end());
  }
  return out;
}

// The headers of layer I and II frames: the second header byte without its version and
// protection bits, the bit rates (kbit/s, by index; the low sampling frequencies' first), the
// sample rates (low ones first) and the frame length of a bit rate at a sample rate.
struct SubbandLayer {
  unsigned layer;
  std::uint8_t headerByte1;
  unsigned kbps[2][15];
  unsigned samples;  // per channel and frame

  std::size_t FrameBytes(unsigned mpeg1, unsigned bitrate, unsigned rate, unsigned padding) const {
    static const unsigned kRate[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    // A layer I frame is 12 slots of 4 bytes per kbit/s over kHz, a layer II frame 144 bytes,
    // at every sampling frequency.
    const unsigned rateHz = kRate[mpeg1][rate];
    return layer == 1 ? (12u * 1000u * kbps[mpeg1][bitrate] / rateHz + padding) * 4u
                      : 144u * 1000u * kbps[mpeg1][bitrate] / rateHz + padding;
  }
};

inline const SubbandLayer& SubbandLayerOf(unsigned layer) {
  static const SubbandLayer kLayers[2] = {
      {1,
       0xf6,
       {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
       384},
      {2,
       0xf4,
       {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384}},
       1152}};
  return kLayers[layer == 1 ? 0 : 1];
}

// Layer I or II frames with valid headers around the bytes: per frame, two control bytes, then
// the frame's body (zeros where the bytes run out). The first chooses the bit rate (bits 0-3,
// index 1 + value % 14), the sample rate (bits 4-5, value % 3), the low sampling frequencies
// (bit 6) and a CRC word (bit 7; it is the body's first two bytes, so mostly wrong); the second
// the channel mode and mode extension (bits 4-7), padding (bit 0) and a mask for the body's bytes
// (bits 1-2: 0xff, 0x77, 0x33, 0x11), so that fewer bits are set, allocations are smaller and
// more frames hold the samples they announce. Stops after the frame in which the bytes end.
inline std::vector<std::uint8_t> SubbandFrames(unsigned layer, const std::uint8_t* data,
                                               std::size_t size) {
  static const std::uint8_t kMask[4] = {0xff, 0x77, 0x33, 0x11};
  const SubbandLayer& kind = SubbandLayerOf(layer);
  std::vector<std::uint8_t> out;
  std::size_t pos = 0;
  auto next = [&]() -> std::uint8_t { return pos < size ? data[pos++] : 0; };
  while (pos < size) {
    const std::uint8_t control = next(), mode = next();
    const unsigned bitrate = 1 + (control & 15u) % 14, rate = ((control >> 4) & 3u) % 3;
    const unsigned mpeg1 = (control & 0x40) == 0, padding = mode & 1u;
    const std::uint8_t mask = kMask[(mode >> 1) & 3];
    const std::size_t length = kind.FrameBytes(mpeg1, bitrate, rate, padding);
    out.push_back(0xff);
    out.push_back(
        static_cast<std::uint8_t>(kind.headerByte1 | mpeg1 << 3 | (control & 0x80 ? 0 : 1)));
    out.push_back(static_cast<std::uint8_t>(bitrate << 4 | rate << 2 | padding << 1));
    out.push_back(static_cast<std::uint8_t>(mode & 0xf0));
    for (std::size_t i = 4; i < length; ++i) out.push_back(next() & mask);
  }
  return out;
}

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_SIMD_PATH_DECODE_H
