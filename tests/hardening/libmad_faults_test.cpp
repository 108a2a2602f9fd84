// SPDX-License-Identifier: GPL-2.0-or-later
// libmad's memory-safety faults, one small input each (regressions/libmad), decoded by libmad
// itself from a heap buffer of exactly the input's size, so that AddressSanitizer sees any read
// or write beyond it. With the patched bundled libmad each fault must be a recoverable error of
// the frame that has it, and decoding must go on; with any libmad it must not crash.
//
// Where the bundled libmad is built natively, the patched libmad's PCM must also equal Debian's
// libmad's (decoded the same way by debian_libmad_decode) for every fixture and compliance
// stream, damaged ones included.
#include <mad.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "../conformance/streams.h"
#include "reference_decode.h"
#include "test_data.h"

namespace {

using mpadec_test::Bytes;

struct FaultResult {
  int frames = 0;
  std::vector<int> errors;         // every error code, in order
  std::vector<long> errorOffsets;  // offset of the frame each error belongs to
  bool endedOnBuflen = false;
};

FaultResult DecodeExact(const Bytes& bytes) {
  FaultResult result;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes.size()]);
  std::memcpy(buffer.get(), bytes.data(), bytes.size());
  mad_stream stream;
  mad_frame frame;
  mad_synth synth;
  mad_stream_init(&stream);
  mad_frame_init(&frame);
  mad_synth_init(&synth);
  mad_stream_buffer(&stream, buffer.get(), static_cast<unsigned long>(bytes.size()));
  for (int attempt = 0; attempt < 100000; ++attempt) {
    if (mad_frame_decode(&frame, &stream) == -1) {
      if (stream.error == MAD_ERROR_BUFLEN) {
        result.endedOnBuflen = true;
        break;
      }
      result.errors.push_back(stream.error);
      result.errorOffsets.push_back(static_cast<long>(stream.this_frame - buffer.get()));
      if (!MAD_RECOVERABLE(stream.error)) break;
      continue;
    }
    mad_synth_frame(&synth, &frame);
    ++result.frames;
  }
  mad_frame_finish(&frame);
  mad_stream_finish(&stream);
  return result;
}

struct FaultCase {
  const char* file;
  const char* fault;
  // With the patched libmad: the first error, the offset of its frame, the frames decoded.
  int error;
  long offset;
  int frames;
};

const FaultCase kFaults[] = {
    {"layer1-allocation.mp1", "layer I allocation read past the buffer", MAD_ERROR_BADFRAMELEN, 0,
     0},
    {"layer1-free-format-allocation.mp1", "CRC over a tiny free-format frame's allocation",
     MAD_ERROR_BADFRAMELEN, 0, 0},
    {"layer2-samples.mp2", "II_samples read past the buffer", MAD_ERROR_BADFRAMELEN, 0, 0},
    {"layer3-huffman-in-frame.mp3", "Huffman data claimed beyond the frame", MAD_ERROR_BADPART3LEN,
     0, 0},
    {"layer3-scalefactors-long.mp3", "long-block scale factors past the data",
     MAD_ERROR_BADPART3LEN, 0, 0},
    {"layer3-scalefactors-short.mp3", "short-block scale factors past the data",
     MAD_ERROR_BADPART3LEN, 0, 0},
    {"layer3-main-data-overflow.mp3", "main-data copy beyond MAD_BUFFER_MDLEN (write)",
     MAD_ERROR_BADFRAMELEN, 2875, 2},
};

class LibmadFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(LibmadFault, IsARecoverableErrorOfThatFrame) {
  const FaultCase& c = GetParam();
  Bytes bytes;
  ASSERT_TRUE(
      mpadec_test::ReadFile(std::string(MPADEC_REGRESSION_DIR "/libmad/") + c.file, &bytes));
  const FaultResult result = DecodeExact(bytes);
  for (int error : result.errors) EXPECT_TRUE(MAD_RECOVERABLE(error)) << std::hex << error;
  EXPECT_TRUE(result.endedOnBuflen);
#if defined(MPADEC_PATCHED_LIBMAD)
  ASSERT_FALSE(result.errors.empty()) << c.fault;
  EXPECT_EQ(result.errors[0], c.error) << c.fault;
  EXPECT_EQ(result.errorOffsets[0], c.offset) << c.fault;
  EXPECT_EQ(result.frames, c.frames) << c.fault;
#endif
}

INSTANTIATE_TEST_SUITE_P(Regressions, LibmadFault, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                           std::string name = param.param.file;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

#if defined(MPADEC_DEBIAN_DECODE)

// Debian's libmad's decode of a file, from a helper process linked with it alone.
bool DebianDecode(const std::string& path, std::vector<std::int16_t>* pcm) {
  const std::string out = std::string(MPADEC_SCRATCH_DIR) + "/debian-libmad.pcm";
  const std::string command =
      std::string("'") + MPADEC_DEBIAN_DECODE + "' '" + path + "' '" + out + "'";
  if (std::system(command.c_str()) != 0) return false;
  Bytes bytes;
  const bool read = mpadec_test::ReadFile(out, &bytes);
  std::remove(out.c_str());
  *pcm = mpadec_test::PcmFromBytes(bytes);
  return read;
}

// The stream at `path` decoded by the patched libmad and by Debian's.
void DecodeWithBoth(const std::string& path, std::vector<std::int16_t>* patched,
                    std::vector<std::int16_t>* debian) {
  Bytes bytes;
  ASSERT_TRUE(mpadec_test::ReadFile(path, &bytes)) << path;
  *patched = mpadec_test::DecodeWithLibmad(bytes.data(), bytes.size()).samples;
  ASSERT_TRUE(DebianDecode(path, debian)) << path;
}

void ExpectSameAsDebian(const std::string& path) {
  std::vector<std::int16_t> patched, debian;
  ASSERT_NO_FATAL_FAILURE(DecodeWithBoth(path, &patched, &debian));
  EXPECT_FALSE(debian.empty() && !patched.empty()) << path;
  EXPECT_TRUE(patched == debian) << path << ": " << patched.size() << " samples against Debian's "
                                 << debian.size();
}

TEST(PatchedLibmadAgainstDebian, FixturesAreByteIdentical) {
  for (const mpadec_test::Fixture& f : mpadec_test::kFixtures)
    ExpectSameAsDebian(mpadec_test::FixturePath(f.name));
}

TEST(PatchedLibmadAgainstDebian, ComplianceStreamsAreByteIdentical) {
  for (const char* name : mpadec_test::kComplianceStreams) {
    if (!mpadec_test::IsOverflowingStream(name))
      ExpectSameAsDebian(mpadec_test::ConformancePath(std::string(name) + ".bit"));
  }
}

// Where Debian's libmad overflows, the patched one saturates: as many samples, other values.
TEST(PatchedLibmadAgainstDebian, OverflowingStreamsDiffer) {
  for (const char* name : mpadec_test::kOverflowingStreams) {
    const std::string path = mpadec_test::ConformancePath(std::string(name) + ".bit");
    std::vector<std::int16_t> patched, debian;
    ASSERT_NO_FATAL_FAILURE(DecodeWithBoth(path, &patched, &debian));
    EXPECT_EQ(patched.size(), debian.size()) << path;
    EXPECT_FALSE(patched == debian) << path;
  }
}

TEST(PatchedLibmadAgainstDebian, DamagedStreamsAreByteIdentical) {
  for (const char* name : mpadec_test::kRobustnessStreams)
    ExpectSameAsDebian(mpadec_test::ConformancePath(name));
}

#endif

}  // namespace
