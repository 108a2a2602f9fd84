// SPDX-License-Identifier: GPL-2.0-or-later
// Records that cross the plug-in boundary.
//
// Every record here has a fixed byte layout on 32-bit x86 (the Windows DLL). The same
// declarations give the natural layout on 64-bit targets, where addresses are 8 bytes; that is
// the layout of the Linux build. The library, the host program and the tests all use this one
// header. Byte ranges marked "host" belong to the host: the plug-in never reads or writes them.
#ifndef MPADEC_PLUGIN_RECORDS_H
#define MPADEC_PLUGIN_RECORDS_H

#include <cstddef>
#include <cstdint>

// Calling convention of the six entry points: stdcall on 32-bit x86, the platform's own
// convention elsewhere.
#if defined(__i386__) || defined(_M_IX86)
#define MPADEC_CALL __attribute__((stdcall))
#else
#define MPADEC_CALL
#endif

// Times are signed counts of 100-ns units; this value means "no time".
constexpr std::int64_t kNoTime = -1;

// One chunk of compressed input. Owned by the host; the plug-in only reads it.
struct InputSample {
  std::uint8_t host[24];     // 0..23: host's own bytes, never read
  std::int64_t timeStamp;    // 24..31: start time of the chunk; kNoTime for none
  const std::uint8_t* data;  // 32..35: first byte of the chunk's buffer
  std::uint32_t dataSize;    // 36..39: valid bytes at data, counted from data
  std::uint32_t dataOffset;  // 40..43: index of the first unconsumed byte; <= dataSize
};

// The decoded output. Owned by the decoder instance: allocated with it, returned by every
// Decode that yields PCM, freed when the instance is destroyed. The host only reads it.
struct OutputSample {
  std::uint32_t mediaType;      // 0..3: always 3, set at creation
  std::uint32_t sampleRate;     // 4..7: Hz, of the last synthesised frame
  std::uint32_t channels;       // 8..11: 1 or 2
  std::uint32_t bitsPerSample;  // 12..15: always 16
  std::uint8_t* data;           // 16..19: the instance's PCM buffer of bufferSize bytes
  std::uint32_t dataSize;       // 20..23: PCM bytes at data, 1 to 204800
  std::uint32_t bufferSize;     // 24..27: 204800, set at creation
  std::uint8_t reserved1[28];   // 28..55: never written or read
  std::int64_t timeStamp;       // 56..63: start time of the PCM; kNoTime for none
  std::int64_t timeStampCopy;   // 64..71: copy of timeStamp
  std::int32_t duration;        // 72..75: duration of the PCM, 100-ns units
  std::uint8_t reserved2[4];    // 76..79: never written or read
};

// A PCM format: written by DetectFormat, read by CreateDecoder inside a StreamDescription.
struct AudioFormat {
  std::uint32_t sampleRate;      // Hz
  std::uint32_t channels;        // channel count
  std::uint32_t bitsPerSample;   // detection always reports 16
  std::uint32_t bytesPerSecond;  // sampleRate * channels * bitsPerSample / 8
};

// Detection state kept by the host between DetectFormat calls. The host allocates it and sets
// accumulator to null before the first call.
struct ProbeContext {
  std::int32_t state;  // 0 or 1: detect; 2: release the accumulator; other values: nothing
  void* accumulator;   // the plug-in's byte accumulator; opaque to the host
  char fourcc[4];      // detected layer: "MP1A", "MP2A" or "MP3 "; written on success only
};

// The host's description of the stream to decode. Only audioFormat's sampleRate, channels and
// bitsPerSample (bytes 456..467) are read, once, by CreateDecoder.
struct StreamDescription {
  std::uint8_t host[456];   // 0..455: host's own bytes, never read
  AudioFormat audioFormat;  // 456..471: the detected format
};

// Opaque handle of a decoder instance.
using DecoderHandle = void*;

// The six entry points, in descriptor slot order.
using DetectFormatFn = void(MPADEC_CALL*)(const InputSample* sample, ProbeContext* context,
                                          AudioFormat* format, std::uint32_t* bitRate,
                                          std::uint32_t ignored);
using CreateDecoderFn = DecoderHandle(MPADEC_CALL*)(const StreamDescription* description,
                                                    std::uint32_t ignored);
using PushInputFn = std::uint32_t(MPADEC_CALL*)(DecoderHandle decoder, const InputSample* sample);
using DecodeFn = OutputSample*(MPADEC_CALL*)(DecoderHandle decoder);
using ResetDecoderFn = void(MPADEC_CALL*)(DecoderHandle decoder);
using DestroyDecoderFn = void(MPADEC_CALL*)(DecoderHandle decoder);

// One row of the exported descriptor table. The table ends with an all-zero row.
struct DecoderInfo {
  char16_t name[128];               // 0..255: UTF-16LE display name, zero after the terminator
  char fourcc[4];                   // 256..259: compressed format, no terminator
  std::uint32_t typeCode1;          // 260..263: 3
  std::uint32_t typeCode2;          // 264..267: 3
  std::uint32_t reserved;           // 268..271: 0
  DetectFormatFn detectFormat;      // 272: slot 0
  CreateDecoderFn createDecoder;    // slot 1
  PushInputFn pushInput;            // slot 2
  DecodeFn decode;                  // slot 3
  ResetDecoderFn resetDecoder;      // slot 4
  DestroyDecoderFn destroyDecoder;  // slot 5
};

// The export: the address of the first row of the static descriptor table.
using GetDecoderInfoArrayFn = const DecoderInfo* (*)();
constexpr const char* kGetDecoderInfoArrayName = "GetDecoderInfoArray";

// The layouts above are the ABI of the 32-bit DLL: pin them there.
#if defined(__i386__) || defined(_M_IX86)
static_assert(offsetof(InputSample, timeStamp) == 24, "InputSample.timeStamp");
static_assert(offsetof(InputSample, data) == 32, "InputSample.data");
static_assert(offsetof(InputSample, dataSize) == 36, "InputSample.dataSize");
static_assert(offsetof(InputSample, dataOffset) == 40, "InputSample.dataOffset");
static_assert(sizeof(OutputSample) == 80, "OutputSample size");
static_assert(offsetof(OutputSample, sampleRate) == 4, "OutputSample.sampleRate");
static_assert(offsetof(OutputSample, channels) == 8, "OutputSample.channels");
static_assert(offsetof(OutputSample, bitsPerSample) == 12, "OutputSample.bitsPerSample");
static_assert(offsetof(OutputSample, data) == 16, "OutputSample.data");
static_assert(offsetof(OutputSample, dataSize) == 20, "OutputSample.dataSize");
static_assert(offsetof(OutputSample, bufferSize) == 24, "OutputSample.bufferSize");
static_assert(offsetof(OutputSample, reserved1) == 28, "OutputSample.reserved1");
static_assert(offsetof(OutputSample, timeStamp) == 56, "OutputSample.timeStamp");
static_assert(offsetof(OutputSample, timeStampCopy) == 64, "OutputSample.timeStampCopy");
static_assert(offsetof(OutputSample, duration) == 72, "OutputSample.duration");
static_assert(offsetof(OutputSample, reserved2) == 76, "OutputSample.reserved2");
static_assert(sizeof(AudioFormat) == 16, "AudioFormat size");
static_assert(sizeof(ProbeContext) == 12, "ProbeContext size");
static_assert(offsetof(ProbeContext, accumulator) == 4, "ProbeContext.accumulator");
static_assert(offsetof(ProbeContext, fourcc) == 8, "ProbeContext.fourcc");
static_assert(offsetof(StreamDescription, audioFormat) == 456, "StreamDescription.audioFormat");
static_assert(sizeof(DecoderInfo) == 296, "DecoderInfo size");
static_assert(offsetof(DecoderInfo, fourcc) == 256, "DecoderInfo.fourcc");
static_assert(offsetof(DecoderInfo, typeCode1) == 260, "DecoderInfo.typeCode1");
static_assert(offsetof(DecoderInfo, reserved) == 268, "DecoderInfo.reserved");
static_assert(offsetof(DecoderInfo, detectFormat) == 272, "DecoderInfo slot 0");
static_assert(offsetof(DecoderInfo, destroyDecoder) == 292, "DecoderInfo slot 5");
#endif

// Layout facts that hold on every target.
static_assert(offsetof(InputSample, timeStamp) == 24, "InputSample.timeStamp");
static_assert(offsetof(StreamDescription, audioFormat) == 456, "StreamDescription.audioFormat");
static_assert(offsetof(DecoderInfo, fourcc) == 256, "DecoderInfo.fourcc");

#endif  // MPADEC_PLUGIN_RECORDS_H
