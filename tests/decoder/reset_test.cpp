// SPDX-License-Identifier: GPL-2.0-or-later
// A reset leaves nothing of the old position behind, seen through the entry points.
//
// For each stream an instance decodes up to a point inside a frame, is reset, and is then given
// the stream from another frame boundary on, as a host does when it seeks. Its output, PCM and
// records alike, must be that of a new instance given the same input: libmad's bit reservoir,
// free-format bit rate, layer III overlap and synthesis filter memory start afresh, just as the
// buffered bytes and the output timeline do.
//
// The same run also checks the seek recipe docs/writing-a-host.md gives host writers: once the
// frames that rebuild that state have been decoded, the PCM is that of a decode from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_compare.h"
#include "plugin_driver.h"
#include "reference_decode.h"
#include "test_data.h"

namespace mpadec_test {
namespace {

struct ResetCase {
  const char* path;  // relative to the fixture or compliance directory
  bool fixture;
  std::size_t chunk;  // push size
};

void PrintTo(const ResetCase& c, std::ostream* os) { *os << c.path << " in chunks of " << c.chunk; }

const ResetCase kCases[] = {
    {"l1-fl1.bit", false, 4096},                // layer I
    {"l1-fl8.bit", false, 417},                 // layer I, pushes shorter than a frame
    {"l2-fl16.bit", false, 4096},               // layer II, MPEG-1
    {"l2-44k-stereo-twolame.mp2", true, 1000},  // layer II, MPEG-1
    {"l2-24k-lsf-twolame.mp2", true, 4096},     // layer II, MPEG-2
    {"l2-22k-lsf-ffmpeg.mp2", true, 417},       // layer II, MPEG-2
    {"l2-44k-free-twolame.mp2", true, 4096},    // layer II, free format
    {"l3-sin1k0db.bit", false, 4096},           // layer III, MPEG-1
    {"l3-44k-stereo.mp3", true, 4096},          // layer III, MPEG-1
    {"l3-44k-vbr.mp3", true, 417},              // layer III, MPEG-1, variable bit rate
    {"l3-44k-crc.mp3", true, 4096},             // layer III, MPEG-1, CRC
    {"l3-22k-joint.mp3", true, 4096},           // layer III, MPEG-2
    {"l3-16k-mono.mp3", true, 417},             // layer III, MPEG-2 mono
    {"l3-8k-mono.mp3", true, 4096},             // layer III, MPEG-2.5
    {"l3-11k-stereo.mp3", true, 4096},          // layer III, MPEG-2.5
    {"l3-he_free.bit", false, 4096},            // layer III, free format
    {"l3-44k-free.mp3", true, 417},             // layer III, free format
};

// Where the instance stops decoding and where the input resumes, as fractions of the frames.
struct Seek {
  double stopAt;
  double resumeAt;
};
const Seek kSeeks[] = {{0.3, 0.55}, {0.7, 0.2}};

struct Loaded {
  Bytes stream;
  StreamFormat format;
  std::vector<FrameSpan> frames;
  ReferencePcm whole;
};

Loaded Load(const ResetCase& c) {
  Loaded s;
  const std::string path = c.fixture ? FixturePath(c.path) : ConformancePath(c.path);
  ReadFile(path, &s.stream);
  s.format = ProbeFirstFrame(s.stream.data(), s.stream.size());
  s.frames = FrameLayout(s.stream.data(), s.stream.size());
  s.whole = DecodeWithLibmad(s.stream.data(), s.stream.size());
  return s;
}

// Pushes stream bytes [from, to) in chunks, each stamped with its media time, draining Decode
// after each push; with last, then the 8 zero bytes that let the last frame out.
void Feed(PluginDecoder& decoder, const Loaded& s, std::size_t from, std::size_t to,
          std::size_t chunk, bool last, PluginPcm* into) {
  const auto stamp = [&s](std::size_t offset) {
    if (s.format.bitRate == 0) return kNoTime;
    return static_cast<std::int64_t>(static_cast<double>(offset) * 80000000.0 / s.format.bitRate);
  };
  for (std::size_t offset = from; offset < to; offset += chunk) {
    decoder.Push(s.stream.data() + offset, std::min(chunk, to - offset), stamp(offset));
    decoder.Drain(into);
  }
  if (last) {
    const std::uint8_t guard[8] = {};
    decoder.Push(guard, sizeof guard, kNoTime);
    decoder.Drain(into);
  }
}

bool SameRecords(const std::vector<OutputRecord>& a, const std::vector<OutputRecord>& b,
                 std::string* why) {
  if (a.size() != b.size()) {
    *why = std::to_string(a.size()) + " outputs against " + std::to_string(b.size());
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    const OutputRecord& x = a[i];
    const OutputRecord& y = b[i];
    if (x.timeStamp != y.timeStamp || x.timeStampCopy != y.timeStampCopy ||
        x.duration != y.duration || x.dataSize != y.dataSize || x.sampleRate != y.sampleRate ||
        x.channels != y.channels || x.bitsPerSample != y.bitsPerSample) {
      *why = "output " + std::to_string(i) + ": time " + std::to_string(x.timeStamp) + " / " +
             std::to_string(y.timeStamp) + ", duration " + std::to_string(x.duration) + " / " +
             std::to_string(y.duration) + ", bytes " + std::to_string(x.dataSize) + " / " +
             std::to_string(y.dataSize);
      return false;
    }
  }
  return true;
}

// The first frame that a decode starting at frame `start` decodes: in layer III the first
// whose main data lies wholly in the frames pushed; libmad skips those before it, with no PCM.
std::size_t FirstDecodedFrame(const std::vector<FrameSpan>& frames, std::size_t start) {
  std::size_t first = start;
  std::size_t reach = 0;  // main data bytes pushed ahead of `first`
  while (frames[first].layer == 3 && first + 1 < frames.size() &&
         frames[first].mainDataBegin > reach) {
    reach += frames[first].mainDataBytes;
    ++first;
  }
  return first;
}

// How many frames after the first one decoded the PCM becomes that of a decode from the start
// of the stream. The synthesis filter reaches 15 slots of 32 subband samples back, so a frame's
// PCM is exact once 15 slots of exact subband samples precede it. A layer I frame has 12 slots,
// so that is the third frame; a layer II frame 36, the second. In layer III the first granule
// decoded lacks its overlap and the next, 18 slots, is exact: the second frame in MPEG-1 (two
// granules a frame), the third in MPEG-2 and 2.5 (one).
std::size_t FramesToExact(const FrameSpan& frame) {
  if (frame.layer == 1) return 2;
  if (frame.layer == 2) return 1;
  return frame.samples == 576 ? 2 : 1;
}

class ResetAndResume : public ::testing::TestWithParam<ResetCase> {};

TEST_P(ResetAndResume, OutputAfterResetIsANewInstancesOutput) {
  const ResetCase& c = GetParam();
  const Loaded s = Load(c);
  ASSERT_TRUE(s.format.found) << c.path;
  ASSERT_GE(s.frames.size(), 20u) << c.path;

  for (const Seek& seek : kSeeks) {
    const auto frameAt = [&s](double at) {
      return static_cast<std::size_t>(at * static_cast<double>(s.frames.size()));
    };
    const FrameSpan& stop = s.frames[frameAt(seek.stopAt)];
    const std::size_t resume = frameAt(seek.resumeAt);
    const std::size_t resumeOffset = s.frames[resume].offset;
    SCOPED_TRACE(::testing::Message()
                 << "stopped inside the frame at byte " << stop.offset << ", resumed at frame "
                 << resume << ", byte " << resumeOffset);

    PluginPcm fresh;
    {
      PluginDecoder decoder(s.format.sampleRate, s.format.channels, s.format.layer);
      ASSERT_TRUE(decoder.ok());
      Feed(decoder, s, resumeOffset, s.stream.size(), c.chunk, true, &fresh);
    }
    ASSERT_FALSE(fresh.samples.empty());

    PluginPcm afterReset;
    {
      PluginDecoder decoder(s.format.sampleRate, s.format.channels, s.format.layer);
      ASSERT_TRUE(decoder.ok());
      PluginPcm before;
      Feed(decoder, s, 0, stop.offset + stop.size / 2, c.chunk, false, &before);
      ASSERT_FALSE(before.samples.empty());
      decoder.Reset();
      Feed(decoder, s, resumeOffset, s.stream.size(), c.chunk, true, &afterReset);
    }

    EXPECT_TRUE(afterReset.samples == fresh.samples)
        << DescribeDifference(afterReset.samples, fresh.samples);
    std::string why;
    EXPECT_TRUE(SameRecords(afterReset.outputs, fresh.outputs, &why)) << why;

    // The first PCM is that of the first frame decoded, and from the first exact frame on the
    // PCM is the whole decode's. The whole decode decodes every frame after the first few, so
    // the last n frames of the stream are the last n frames it synthesised.
    const auto wholeFrom = [&s](std::size_t frame) {
      const std::size_t n = s.frames.size() - frame;
      const std::size_t start = s.whole.frameStarts[s.whole.frameStarts.size() - n];
      return std::vector<std::int16_t>(s.whole.samples.begin() + static_cast<std::ptrdiff_t>(start),
                                       s.whole.samples.end());
    };
    const std::size_t decoded = FirstDecodedFrame(s.frames, resume);
    const std::size_t exact = decoded + FramesToExact(s.frames[resume]);
    ASSERT_LT(exact, s.frames.size());
    ASSERT_LE(s.frames.size() - decoded, s.whole.frameStarts.size());
    EXPECT_EQ(afterReset.samples.size(), wholeFrom(decoded).size())
        << "the first PCM is not that of frame " << decoded;
    const std::vector<std::int16_t> want = wholeFrom(exact);
    ASSERT_GE(afterReset.samples.size(), want.size());
    const std::vector<std::int16_t> got(
        afterReset.samples.end() - static_cast<std::ptrdiff_t>(want.size()),
        afterReset.samples.end());
    EXPECT_TRUE(got == want) << "from frame " << exact << ": " << DescribeDifference(got, want);
  }
}

std::string CaseName(const ::testing::TestParamInfo<ResetCase>& p) {
  std::string name = p.param.path;
  for (char& ch : name) {
    const bool keep =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!keep) ch = '_';
  }
  return name + "_" + std::to_string(p.param.chunk);
}

INSTANTIATE_TEST_SUITE_P(Streams, ResetAndResume, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace mpadec_test
