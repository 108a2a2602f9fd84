// SPDX-License-Identifier: GPL-2.0-or-later
// Whatever the stream and however the host cuts its pushes, the plug-in hands out the same PCM,
// and every output is labelled by the PCM it holds.
//
// Every fixture and compliance stream, and streams that change format on the way (a 44.1 kHz
// stream followed by a 48 kHz one, layer II stereo followed by layer III mono, a stray 8 kHz
// frame amid 44.1 kHz audio), is pushed in chunks of one byte, 4 KiB, 1 MiB, 64 MiB and of
// random sizes, with and without a megabyte of zeros in front, all without time stamps,
// draining Decode after every push. Each run must give:
//   - libmad's PCM of the same bytes decoded in one buffer, less the frames that the sample-rate
//     guard drops (those more than 8000 Hz from the first frame's rate, which the host
//     describes): nothing more is lost, however the pushes fall;
//   - for every output, the format of each of its values' frame, so an output never spans a
//     change of format, and a duration that is its own PCM's length in its own format;
//   - no time stamp (none was pushed).
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "pcm_compare.h"
#include "plugin_driver.h"
#include "reference_decode.h"
#include "streams.h"
#include "test_data.h"

namespace mpadec_test {
namespace {

using Format = ReferencePcm::Format;

// A stream of the table: files joined end to end, optionally with a stray frame put in front of
// the frame at strayBefore of the first file.
struct StreamCase {
  std::string name;
  std::vector<std::string> paths;  // fixture names, or compliance names with a '/' in front
  std::size_t strayBefore = 0;     // 0: no stray frame
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// A silent MPEG-2.5 layer III frame, mono, 8 kbit/s at 8 kHz: 72 bytes.
Bytes StrayFrame() {
  Bytes frame(72, 0);
  frame[0] = 0xFF;
  frame[1] = 0xE3;
  frame[2] = 0x18;
  frame[3] = 0xC0;
  return frame;
}

Bytes ReadStream(const std::string& path) {
  Bytes bytes;
  ReadFile(path[0] == '/' ? ConformancePath(path.substr(1)) : FixturePath(path), &bytes);
  return bytes;
}

Bytes Build(const StreamCase& c) {
  Bytes stream;
  for (const std::string& path : c.paths) {
    Bytes part = ReadStream(path);
    if (stream.empty() && c.strayBefore != 0) {
      const std::vector<FrameSpan> frames = FrameLayout(part.data(), part.size());
      const std::size_t at = frames.at(c.strayBefore).offset;
      const Bytes stray = StrayFrame();
      part.insert(part.begin() + static_cast<std::ptrdiff_t>(at), stray.begin(), stray.end());
    }
    stream.insert(stream.end(), part.begin(), part.end());
  }
  return stream;
}

std::vector<StreamCase> AllStreams() {
  std::vector<StreamCase> cases;
  for (const Fixture& f : kFixtures) cases.push_back({TestName(f.name), {f.name}});
  for (const char* name : kComplianceStreams)
    cases.push_back({TestName(name), {std::string("/") + name + ".bit"}});
  for (const char* name : kRobustnessStreams)
    cases.push_back({TestName(name), {std::string("/") + name}});
  cases.push_back({"rate_44k_then_48k", {"l2-44k-stereo-twolame.mp2", "l2-48k-joint-twolame.mp2"}});
  cases.push_back({"l2_stereo_then_l3_mono", {"l2-44k-stereo-twolame.mp2", "l3-48k-mono.mp3"}});
  cases.push_back({"l3_mono_then_stereo", {"l3-48k-mono.mp3", "l3-44k-stereo.mp3"}});
  cases.push_back({"rate_44k_then_22k", {"l3-44k-stereo.mp3", "l3-22k-joint.mp3"}});
  cases.push_back({"stray_8k_frame_in_l2", {"l2-44k-stereo-twolame.mp2"}, 20});
  cases.push_back({"stray_8k_frame_in_l3", {"l3-44k-cbr128.mp3"}, 20});
  return cases;
}

// PCM values, each with the format of the frame it came from.
struct Labelled {
  std::vector<std::int16_t> samples;
  std::vector<Format> labels;
};

// libmad's decode of the bytes in one buffer, without the frames too far from describedRate.
Labelled Expected(const Bytes& bytes, std::uint32_t describedRate) {
  const ReferencePcm ref = DecodeWithLibmad(bytes.data(), bytes.size());
  Labelled out;
  for (std::size_t f = 0; f < ref.frameStarts.size(); ++f) {
    const Format format = ref.frameFormats[f];
    const auto distance = static_cast<std::int64_t>(format.sampleRate) - describedRate;
    if (distance > 8000 || distance < -8000) continue;
    const std::size_t end =
        f + 1 < ref.frameStarts.size() ? ref.frameStarts[f + 1] : ref.samples.size();
    out.samples.insert(out.samples.end(), ref.samples.begin() + ref.frameStarts[f],
                       ref.samples.begin() + end);
    out.labels.insert(out.labels.end(), end - ref.frameStarts[f], format);
  }
  return out;
}

// A fixed mix of chunk sizes from 1 byte to 128 KiB, small ones more often than large ones.
std::vector<std::size_t> RandomSizes() {
  std::vector<std::size_t> sizes;
  std::uint64_t state = 0x9E3779B97F4A7C15u;
  for (int i = 0; i < 997; ++i) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    const unsigned bits = static_cast<unsigned>(state >> 59);  // 0..31
    sizes.push_back(1 +
                    static_cast<std::size_t>((state >> 20) % (std::uint64_t{1} << (bits % 18))));
  }
  return sizes;
}

struct Shape {
  const char* name;
  std::vector<std::size_t> sizes;
  std::size_t zeros;  // zero bytes in front of the stream
};

const std::vector<Shape>& Shapes() {
  static const std::vector<Shape> shapes = {
      {"1 byte", {1}, 0},
      {"4 KiB", {4096}, 0},
      {"1 MiB", {1 << 20}, 0},
      {"64 MiB", {64 << 20}, 0},
      {"random", RandomSizes(), 0},
      {"zeros, 1 byte", {1}, 1000000},
      {"zeros, 4 KiB", {4096}, 1000000},
      {"zeros, 1 MiB", {1 << 20}, 1000000},
      {"zeros, random", RandomSizes(), 1000000},
  };
  return shapes;
}

double Seconds(std::size_t values, const Format& format) {
  return static_cast<double>(values) / format.channels / format.sampleRate;
}

class PushShapes : public ::testing::TestWithParam<StreamCase> {};

TEST_P(PushShapes, SamePcmTrulyLabelled) {
  const Bytes stream = Build(GetParam());
  const StreamFormat first = ProbeFirstFrame(stream.data(), stream.size());
  if (!first.found) GTEST_SKIP() << "no frame header";
  std::map<std::size_t, Labelled> expected;  // by the zeros in front

  for (const Shape& shape : Shapes()) {
    SCOPED_TRACE(shape.name);
    Bytes bytes(shape.zeros, 0);
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    auto known = expected.find(shape.zeros);
    if (known == expected.end())
      known = expected.emplace(shape.zeros, Expected(bytes, first.sampleRate)).first;
    const Labelled& want = known->second;

    const PluginPcm got =
        DecodeWithPlugin(bytes.data(), bytes.size(), first.sampleRate, first.channels, shape.sizes);
    ASSERT_TRUE(got.samples == want.samples) << DescribeDifference(got.samples, want.samples);

    std::size_t at = 0;
    double labelled = 0;
    std::int64_t durations = 0;
    for (std::size_t i = 0; i < got.outputs.size(); ++i) {
      const OutputRecord& out = got.outputs[i];
      const Format format{out.sampleRate, out.channels};
      const std::size_t values = out.dataSize / 2;
      ASSERT_EQ(out.timeStamp, kNoTime) << "output " << i;
      for (std::size_t v = at; v < at + values; ++v)
        ASSERT_TRUE(want.labels[v] == format)
            << "output " << i << " is labelled " << out.sampleRate << " Hz, " << out.channels
            << " channels; its value " << v - at << " is of a frame of "
            << want.labels[v].sampleRate << " Hz, " << want.labels[v].channels << " channels";
      const double seconds = Seconds(values, format);
      EXPECT_EQ(out.duration, static_cast<std::int32_t>(seconds * 1e7)) << "output " << i;
      labelled += seconds;
      durations += out.duration;
      at += values;
    }
    // The labels add up to the frames' duration, and the durations too, but for the truncation
    // of each to whole units.
    double frames = 0;
    for (std::size_t v = 0; v < want.labels.size(); ++v) frames += Seconds(1, want.labels[v]);
    EXPECT_NEAR(labelled, frames, 1e-9 * static_cast<double>(got.outputs.size() + 1));
    EXPECT_NEAR(static_cast<double>(durations), frames * 1e7,
                static_cast<double>(got.outputs.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, PushShapes, ::testing::ValuesIn(AllStreams()),
                         [](const ::testing::TestParamInfo<StreamCase>& p) {
                           return p.param.name;
                         });

}  // namespace
}  // namespace mpadec_test
