// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz targets as plain functions: the libFuzzer entry (fuzz_entry.cpp) calls one of them,
// and the regression test replays saved inputs through them in every build.
//
// Each target drives the plug-in through the entry points of its descriptor table and checks
// what the results promise; a broken promise aborts (so that libFuzzer, and the regression
// test, see a crash).
#ifndef MPADEC_FUZZ_FUZZ_TARGETS_H
#define MPADEC_FUZZ_FUZZ_TARGETS_H

#include <cstddef>
#include <cstdint>

// Format detection: the input cut into samples at fuzzed points and fed to DetectFormat with a
// ProbeContext in fuzzed states, interleaved with single-sample detection.
int FuzzDetection(const std::uint8_t* data, std::size_t size);

// A decoder session: CreateDecoder with a fuzzed format, then fuzzed chunks with fuzzed time
// stamps and offsets into PushInput, Decode after each, an occasional ResetDecoder, and
// DestroyDecoder.
int FuzzSession(const std::uint8_t* data, std::size_t size);

// The host program's reading of a file (the input): tags and wrappers, frame headers, the
// information frame, the timeline, the frame search behind a seek, the trim plan, and decodes
// from the start and from a seek point through the statically linked plug-in.
int FuzzHost(const std::uint8_t* data, std::size_t size);

// The host's parallel and range decodes against its whole decode: four bytes of parameters
// (chunk size, time stamps, gapless trimming; jobs and segment length; start; end), then the
// file. Every variant must give the whole decode's bytes cut at the same samples.
int FuzzRange(const std::uint8_t* data, std::size_t size);

// The bundled libmad's vector code paths against its scalar path (simd_target.cpp; built only
// with that libmad): first byte odd, the rest decoded as a stream; even, synthesised as raw
// subband samples.
int FuzzSimd(const std::uint8_t* data, std::size_t size);

#endif  // MPADEC_FUZZ_FUZZ_TARGETS_H
