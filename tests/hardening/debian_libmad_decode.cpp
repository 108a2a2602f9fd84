// SPDX-License-Identifier: GPL-2.0-or-later
// debian_libmad_decode IN OUT: decodes IN with the system's (Debian's) libmad through the same
// DecodeWithLibmad that the tests use with the libmad of the build, and writes the PCM to OUT
// (interleaved signed 16-bit little-endian). Linked against Debian's libmad only, so that the
// patched libmad can be compared with it from another process.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "reference_decode.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) return 1;
  std::vector<std::uint8_t> stream;
  for (int c; (c = std::fgetc(in)) != EOF;) stream.push_back(static_cast<std::uint8_t>(c));
  std::fclose(in);

  const mpadec_test::ReferencePcm pcm = mpadec_test::DecodeWithLibmad(stream.data(), stream.size());
  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) return 1;
  for (const std::int16_t v : pcm.samples) {
    std::fputc(v & 0xFF, out);
    std::fputc((v >> 8) & 0xFF, out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
