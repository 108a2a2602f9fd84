// SPDX-License-Identifier: GPL-2.0-or-later
// Once an instance has warmed up, Decode allocates nothing.
//
// Warm-up is where the allocations belong: libmad allocates its layer III buffers on the first
// frame that needs them, and the PCM buffer grows to what one decoding pass produces. After
// that, decoding a stream of the same kind must run on the instance's own storage: no
// operator new and no malloc, calloc or realloc, neither in our code nor in libmad's. (PushInput
// allocates one small time-code record per chunk by design; it is not counted, but the records
// an instance holds are bounded: see HeldBlocks.)
//
// This executable replaces the global allocation operators and counts the C allocation
// functions (fail_alloc.cpp), so it must stay a program of its own. The C functions are counted
// with glibc in place of its own entry points, on Windows through the linker's --wrap (libmad
// is linked statically there); not under AddressSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>

#include "buffers/time_code_buffer_stream.h"
#include "fail_alloc.h"
#include "plugin_driver.h"
#include "reference_decode.h"
#include "test_data.h"

namespace mpadec_test {
namespace {

// Counts the allocations made while it lives.
class CountAllocations {
 public:
  CountAllocations() { fail_alloc::Start(0); }
  ~CountAllocations() { fail_alloc::Stop(); }
  static long Count() { return fail_alloc::Attempts(); }
};

// The counting itself works: a plain allocation, and one inside libmad, are seen.
TEST(AllocationCounting, SeesOperatorNewAndLibmad) {
  long viaNew = 0;
  {
    CountAllocations count;
    // Through a volatile pointer: a new and delete pair the compiler could see through may be
    // left out altogether.
    int* volatile block = new int(1);
    delete block;
    viaNew = CountAllocations::Count();
  }
  EXPECT_GE(viaNew, 1);

  Bytes stream;
  ASSERT_TRUE(ReadFile(ConformancePath("l3-compl.bit"), &stream));
  long viaLibmad = 0;
  {
    CountAllocations count;
    // The first layer III frame makes libmad allocate its main data and overlap buffers.
    PluginDecoder decoder(48000, 1);
    decoder.Push(stream.data(), 4096, 0);
    const long before = CountAllocations::Count();
    while (decoder.DecodeOnce() != nullptr) {
    }
    viaLibmad = CountAllocations::Count() - before;
  }
  if (fail_alloc::CoversMalloc()) {
    EXPECT_GE(viaLibmad, 2);
  }
}

struct AllocationCase {
  const char* path;  // compliance stream
  std::size_t chunk;
};

void PrintTo(const AllocationCase& c, std::ostream* os) {
  *os << c.path << " in chunks of " << c.chunk;
}

const AllocationCase kCases[] = {
    {"l3-sin1k0db.bit", 4096},  // layer III, MPEG-1 stereo
    {"l3-test45.bit", 4096},    // layer III, MPEG-2
    {"l3-test45.bit", 300000},  // pushes larger than the staging buffer
    {"l2-fl16.bit", 4096},      // layer II
    {"l1-fl8.bit", 417},        // layer I
    {"l3-compl.bit", 7},        // decoding passes that find no whole frame
};

class DecodeAllocation : public ::testing::TestWithParam<AllocationCase> {};

TEST_P(DecodeAllocation, NoneAfterWarmUp) {
  const AllocationCase& c = GetParam();
  Bytes stream;
  ASSERT_TRUE(ReadFile(ConformancePath(c.path), &stream));
  const StreamFormat format = ProbeFirstFrame(stream.data(), stream.size());
  ASSERT_TRUE(format.found);
  PluginDecoder decoder(format.sampleRate, format.channels);
  ASSERT_TRUE(decoder.ok());

  // Decodes the stream from byte `from` on; counts the allocations of the Decode calls of the
  // chunks that start at or after countFrom.
  std::uint64_t pcmBytes = 0;
  const auto run = [&](std::size_t from, std::size_t countFrom) {
    long counted = 0;
    for (std::size_t offset = from; offset < stream.size(); offset += c.chunk) {
      const std::size_t n = std::min(c.chunk, stream.size() - offset);
      decoder.Push(stream.data() + offset, n, kNoTime);
      CountAllocations count;
      while (const OutputSample* out = decoder.DecodeOnce()) pcmBytes += out->dataSize;
      if (offset >= countFrom) counted += CountAllocations::Count();
    }
    return counted;
  };

  // The first quarter of the stream (at least one chunk) warms the instance up.
  const std::size_t warmUp = std::max(c.chunk, stream.size() / 4);
  EXPECT_EQ(run(0, warmUp), 0) << "after warm-up";
  const std::uint64_t firstRun = pcmBytes;
  EXPECT_GT(firstRun, 0u);

  // Reset keeps the storage: a second run over the whole stream allocates nothing at all.
  decoder.Reset();
  EXPECT_EQ(run(0, 0), 0) << "after a reset";
  EXPECT_GT(pcmBytes, firstRun);
}

std::string AllocationCaseName(const ::testing::TestParamInfo<AllocationCase>& p) {
  std::string name = p.param.path;
  for (char& ch : name) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9'))) ch = '_';
  }
  return name + "_" + std::to_string(p.param.chunk);
}

INSTANTIATE_TEST_SUITE_P(Streams, DecodeAllocation, ::testing::ValuesIn(kCases),
                         AllocationCaseName);

// A long stretch without audio after a stream, pushed a byte at a time with a time stamp each,
// makes an instance hold no heap block per push: what it holds beyond its state after the
// stream stays within the time-code records that it keeps at most.
TEST(HeldBlocks, BoundedOverALongStretchWithoutAudio) {
  Bytes stream;
  ASSERT_TRUE(ReadFile(ConformancePath("l3-sin1k0db.bit"), &stream));
  const StreamFormat format = ProbeFirstFrame(stream.data(), stream.size());
  ASSERT_TRUE(format.found);
  PluginDecoder decoder(format.sampleRate, format.channels);
  ASSERT_TRUE(decoder.ok());
  for (std::size_t offset = 0; offset < stream.size(); offset += 4096) {
    decoder.Push(stream.data() + offset, std::min<std::size_t>(4096, stream.size() - offset),
                 static_cast<std::int64_t>(offset) * 625);
    while (decoder.DecodeOnce() != nullptr) {
    }
  }
  // Blocks held from here on: allocated minus freed.
  fail_alloc::Start(0);
  std::int64_t peak = 0;
  const std::uint8_t zero = 0;
  const std::int64_t pushes = 16 * TimeCodeBufferStream::kTimeCodeLimit;
  for (std::int64_t i = 0; i < pushes; ++i) {
    decoder.Push(&zero, 1, static_cast<std::int64_t>(stream.size() + i) * 625);
    while (decoder.DecodeOnce() != nullptr) {
    }
    peak = std::max(peak, fail_alloc::Live());
  }
  fail_alloc::Stop();
  EXPECT_LE(peak, TimeCodeBufferStream::kTimeCodeLimit + 16) << "over " << pushes << " pushes";
}

}  // namespace
}  // namespace mpadec_test
