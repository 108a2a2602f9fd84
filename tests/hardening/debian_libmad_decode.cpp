// SPDX-License-Identifier: GPL-2.0-or-later
// debian_libmad_decode IN OUT: decodes IN with the system's (Debian's) libmad exactly as
// DecodeWithLibmad does with the libmad of the build (the whole stream in one buffer followed by
// MAD_BUFFER_GUARD zero bytes, recoverable errors skipped, 16-bit rounding) and writes the PCM
// to OUT. Linked against Debian's libmad only, so that the patched libmad can be compared with
// it from another process.
#include <mad.h>

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

std::int16_t Round(mad_fixed_t sample) {
  std::int64_t s = static_cast<std::int64_t>(sample) + 4096;
  if (s > 0x0FFFFFFF) s = 0x0FFFFFFF;
  if (s < -0x10000000) s = -0x10000000;
  return static_cast<std::int16_t>(s >> 13);
}

void Put(std::FILE* out, mad_fixed_t sample) {
  const std::int16_t v = Round(sample);
  std::fputc(v & 0xFF, out);
  std::fputc((v >> 8) & 0xFF, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::vector<unsigned char> buffer;
  for (int c; (c = std::fgetc(in)) != EOF;) buffer.push_back(static_cast<unsigned char>(c));
  std::fclose(in);
  buffer.insert(buffer.end(), MAD_BUFFER_GUARD, 0);
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, buffer.data(), buffer.size());
  for (;;) {
    if (mad_frame_decode(&frame, &stream) == -1) {
      if (MAD_RECOVERABLE(stream.error)) continue;
      break;
    }
    mad_synth_frame(&synth, &frame);
    for (unsigned i = 0; i < synth.pcm.length; ++i) {
      Put(out, synth.pcm.samples[0][i]);
      if (synth.pcm.channels == 2) Put(out, synth.pcm.samples[1][i]);
    }
  }
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return std::fclose(out) == 0 ? 0 : 1;
}
