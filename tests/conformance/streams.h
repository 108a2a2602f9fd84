// SPDX-License-Identifier: GPL-2.0-or-later
// The streams the conformance suites run on, and small helpers around them.
#ifndef MPADEC_TESTS_CONFORMANCE_STREAMS_H
#define MPADEC_TESTS_CONFORMANCE_STREAMS_H

#include <gtest/gtest.h>

#include <string>

#include "reference_decode.h"
#include "test_data.h"

namespace mpadec_test {

// A committed fixture (tests/fixtures, see its README) and its madplay reference NAME.pcm.
struct Fixture {
  const char* name;
  // The stream starts with a Xing/LAME information frame: madplay skips it, the plug-in
  // decodes it to one frame of silence.
  bool xingFrame;
};

inline constexpr Fixture kFixtures[] = {
    {"l3-44k-stereo.mp3", false},        {"l3-44k-joint-loud.mp3", false},
    {"l3-48k-mono.mp3", false},          {"l3-32k-dual.mp3", false},
    {"l3-44k-crc.mp3", false},           {"l3-44k-free.mp3", false},
    {"l3-44k-vbr.mp3", false},           {"l3-44k-vbr-xing.mp3", true},
    {"l3-44k-cbr128.mp3", false},        {"l3-22k-joint.mp3", false},
    {"l3-24k-stereo.mp3", false},        {"l3-16k-mono.mp3", false},
    {"l3-8k-mono.mp3", false},           {"l3-11k-stereo.mp3", false},
    {"l3-12k-joint.mp3", false},         {"l2-44k-stereo-twolame.mp2", false},
    {"l2-48k-joint-twolame.mp2", false}, {"l2-32k-mono-twolame.mp2", false},
    {"l2-44k-crc-twolame.mp2", false},   {"l2-24k-lsf-twolame.mp2", false},
    {"l2-16k-mono-twolame.mp2", false},  {"l2-44k-free-twolame.mp2", false},
    {"l2-44k-stereo-ffmpeg.mp2", false}, {"l2-48k-mono-ffmpeg.mp2", false},
    {"l2-22k-lsf-ffmpeg.mp2", false},
};

// The layer I, II and III compliance streams (NAME.bit with reference NAME.pcm).
inline constexpr const char* kComplianceStreams[] = {
    "l1-fl1",      "l1-fl2",      "l1-fl3",      "l1-fl4",     "l1-fl5",      "l1-fl6",
    "l1-fl7",      "l1-fl8",      "l2-fl10",     "l2-fl11",    "l2-fl12",     "l2-fl13",
    "l2-fl14",     "l2-fl15",     "l2-fl16",     "l2-test32",  "l3-compl",    "l3-he_32khz",
    "l3-he_44khz", "l3-he_48khz", "l3-he_free",  "l3-he_mode", "l3-hecommon", "l3-si",
    "l3-si_block", "l3-si_huff",  "l3-sin1k0db", "l3-test45",  "l3-test46",
};

// The loud encodes of tests/fixtures/hot (NAME with the reference NAME.pcm, a float decoder's):
// the layer III ones carry lines beyond libmad's fixed-point range, which the bundled libmad
// decodes in its wide form.
inline constexpr const char* kHotStreams[] = {
    "hot-square-x4-128-joint.mp3",  "hot-square-x4-320-stereo.mp3", "hot-square-x3-320-joint.mp3",
    "hot-square-x2-128-stereo.mp3", "hot-brown-x4-128-joint.mp3",   "hot-brown-x3-320-stereo.mp3",
    "hot-square-x4-384-stereo.mp2", "hot-brown-x4-192-joint.mp2",
};

// The compliance streams on which Debian's libmad overflows its 32-bit sums and wraps to the
// opposite full scale, and the bundled libmad saturates instead: there the two differ on purpose.
inline constexpr const char* kOverflowingStreams[] = {"l3-si_huff"};

inline bool IsOverflowingStream(const std::string& name) {
  for (const char* o : kOverflowingStreams) {
    if (name == o) return true;
  }
  return false;
}

// The damaged and illegal streams: only survival is required of a decoder.
inline constexpr const char* kRobustnessStreams[] = {
    "ILL2_center2.bit",      "ILL2_dual.bit",          "ILL2_dynx22.bit",
    "ILL2_dynx31.bit",       "ILL2_dynx32.bit",        "ILL2_ext_switching.bit",
    "ILL2_layer1.bit",       "ILL2_layer3.bit",        "ILL2_mono.bit",
    "ILL2_multilingual.bit", "ILL2_overalloc1.bit",    "ILL2_overalloc2.bit",
    "ILL2_prediction.bit",   "ILL2_samples.bit",       "ILL2_scf63.bit",
    "ILL2_tca21.bit",        "ILL2_tca30.bit",         "ILL2_tca30_PC.bit",
    "ILL2_tca31_PC.bit",     "ILL2_tca31_mtx0.bit",    "ILL2_tca31_mtx2.bit",
    "ILL2_tca32_PC.bit",     "ILL2_wrongcrc.bit",      "ILL4_ext_id1.bit",
    "ILL4_sync.bit",         "ILL4_wrong_length1.bit", "ILL4_wrong_length2.bit",
    "ILL4_wrongcrc.bit",     "fuzz/l3-compl-cut.mp3",
};

// A name usable as a test name: letters and digits kept, everything else '_'.
inline std::string TestName(const std::string& name) {
  std::string s = name;
  for (char& c : s) {
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!keep) c = '_';
  }
  return s;
}

// Test-name generators for the tables above.
inline std::string FixtureTestName(const ::testing::TestParamInfo<Fixture>& p) {
  return TestName(p.param.name);
}
inline std::string StreamTestName(const ::testing::TestParamInfo<const char*>& p) {
  return TestName(p.param);
}

// Reads a stream and the format of its first frame; a failure is a fatal test failure.
inline void LoadStream(const std::string& path, Bytes* bytes, StreamFormat* format) {
  ASSERT_TRUE(ReadFile(path, bytes)) << "cannot read " << path;
  ASSERT_FALSE(bytes->empty()) << path;
  *format = ProbeFirstFrame(bytes->data(), bytes->size());
  ASSERT_TRUE(format->found) << "no frame header in " << path;
}

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_CONFORMANCE_STREAMS_H
