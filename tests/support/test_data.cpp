// SPDX-License-Identifier: GPL-2.0-or-later
#include "test_data.h"

#include <cstdio>

namespace mpadec_test {

// Builds paths under the three configured data directories, reads a file whole into memory, and
// turns raw PCM bytes into samples.
std::string FixturePath(const std::string& name) {
  return std::string(MPADEC_FIXTURE_DIR) + "/" + name;
}

std::string ConformancePath(const std::string& name) {
  return std::string(MPADEC_CONFORMANCE_DIR) + "/" + name;
}

std::string ConformanceReferencePath(const std::string& name) {
  return std::string(MPADEC_CONFORMANCE_PCM_DIR) + "/" + name + ".pcm";
}

bool ReadFile(const std::string& path, Bytes* out) {
  out->clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  std::uint8_t block[65536];
  bool ok = true;
  for (;;) {
    const std::size_t n = std::fread(block, 1, sizeof block, f);
    out->insert(out->end(), block, block + n);
    // A short read means end of file or an error, and ferror tells them apart. A file of exactly
    // 65536 bytes takes a second read that returns 0.
    if (n < sizeof block) {
      ok = std::ferror(f) == 0;
      break;
    }
  }
  std::fclose(f);
  if (!ok) out->clear();
  return ok;
}

std::vector<std::int16_t> PcmFromBytes(const Bytes& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // The low byte comes first: 0x34 0x12 gives 0x1234, and 0x00 0x80 gives -32768.
    samples[i] = static_cast<std::int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return samples;
}

}  // namespace mpadec_test
