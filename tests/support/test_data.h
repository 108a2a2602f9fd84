// SPDX-License-Identifier: GPL-2.0-or-later
// Test data on disk: the committed fixtures and the compliance streams (tests/data/compliance).
//
// The directories are absolute paths fixed at configure time. The functions use only the C
// library's stdio, so they work the same in the native and the Windows (Wine) test programs.
#ifndef MPADEC_TESTS_SUPPORT_TEST_DATA_H
#define MPADEC_TESTS_SUPPORT_TEST_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace mpadec_test {

using Bytes = std::vector<std::uint8_t>;

// tests/fixtures/NAME.
std::string FixturePath(const std::string& name);
// The compliance stream directory's NAME (NAME may hold a subdirectory, "fuzz/x.mp3").
std::string ConformancePath(const std::string& name);
// The reference PCM NAME.pcm of a compliance stream, unpacked into the build tree.
std::string ConformanceReferencePath(const std::string& name);

// The whole file at path into *out. False (and *out empty) when it cannot be read.
bool ReadFile(const std::string& path, Bytes* out);

// Signed 16-bit little-endian PCM bytes as samples; a trailing odd byte is ignored.
std::vector<std::int16_t> PcmFromBytes(const Bytes& bytes);

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_SUPPORT_TEST_DATA_H
