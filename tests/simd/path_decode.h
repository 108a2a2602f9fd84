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

// The stream decoded in one buffer (with MAD_BUFFER_GUARD zero bytes behind it).
inline PathOutput DecodeOnPath(const std::uint8_t* data, std::size_t size, int path) {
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
  mad_stream_buffer(&stream, buffer.data(), buffer.size());
  for (std::size_t n = 0;; ++n) {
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

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_SIMD_PATH_DECODE_H
