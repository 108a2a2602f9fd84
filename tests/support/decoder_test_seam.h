// SPDX-License-Identifier: GPL-2.0-or-later
// MpaDecoderTestSeam: what the tests observe of a CMPADecoder beyond its operations, and the
// one place where they reach into its state.
//
// Read-only views: the staging accounting of the last pass, the buffered input and PCM, the
// running time line, the figures taken from the description, and the storage the instance
// owns (to see that a reset keeps it and a teardown releases it). Two writes, for the reset
// tests alone: libmad's records, to give them the state a real stream would leave, and the
// staging bytes.
#ifndef MPADEC_TESTS_SUPPORT_DECODER_TEST_SEAM_H
#define MPADEC_TESTS_SUPPORT_DECODER_TEST_SEAM_H

#include <mad.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "buffers/buffer_stream.h"
#include "buffers/time_code_buffer_stream.h"
#include "decoder/mpa_decoder.h"
#include "plugin/records.h"

class MpaDecoderTestSeam {
 public:
  static const CMPADecoder& Of(DecoderHandle handle) {
    return *static_cast<const CMPADecoder*>(handle);
  }

  // The bytes staged for the next pass, oldest first.
  static std::vector<std::uint8_t> Staged(const CMPADecoder& d) {
    return std::vector<std::uint8_t>(d.stagingBuffer,
                                     static_cast<const std::uint8_t*>(d.stagingEnd));
  }
  static std::int32_t StagedCount(const CMPADecoder& d) {
    return static_cast<std::int32_t>(d.stagingEnd - d.stagingBuffer);
  }
  // The staged bytes that the last pass used up.
  static std::int32_t UsedUpByLastPass(const CMPADecoder& d) { return d.lastPassUsedUp; }
  // True when every byte of the staging buffer, staged or not, is zero.
  static bool StagingAllZero(const CMPADecoder& d) {
    for (const std::uint8_t byte : d.stagingBuffer)
      if (byte != 0) return false;
    return true;
  }
  static void FillStaging(CMPADecoder& d, std::uint8_t value) {
    std::memset(d.stagingBuffer, value, sizeof d.stagingBuffer);
  }

  // The compressed input not yet staged, with its time codes.
  static const TimeCodeBufferStream& Input(const CMPADecoder& d) { return *d.inputBuffer; }
  // Bytes of decoded PCM not yet handed out.
  static std::int32_t HeldPcm(const CMPADecoder& d) { return d.pcmBuffer->GetLength(); }
  // The one record Decode hands out, writable as it is for a host.
  static OutputSample& Output(const CMPADecoder& d) { return *d.outputSample; }
  // The PCM of the last frame libmad synthesised.
  static const mad_pcm& LastSynthesis(const CMPADecoder& d) { return d.synth->pcm; }
  // The error libmad left in the stream record, and how many staged bytes lay ahead of it.
  static int StreamError(const CMPADecoder& d) { return d.stream->error; }
  static std::int64_t AheadOfNextFrame(const CMPADecoder& d) {
    return d.stream->bufend - d.stream->next_frame;
  }

  static std::int64_t LastTimeStamp(const CMPADecoder& d) { return d.lastTimeStamp; }
  static std::int32_t LastDuration(const CMPADecoder& d) { return d.lastDuration; }
  static std::uint32_t SampleRate(const CMPADecoder& d) { return d.sampleRate; }

  // The blocks the instance owns and the capacities of its buffers. owned: the six owning
  // members, all null once torn down; arrays: the storage behind the output record and the
  // two buffers; mainData and overlap: libmad's layer III buffers, null until it needs them.
  struct Storage {
    std::vector<const void*> owned;
    std::vector<const void*> arrays;
    const void* mainData = nullptr;
    const void* overlap = nullptr;
    std::vector<std::int32_t> capacities;
    bool operator==(const Storage& o) const {
      return owned == o.owned && arrays == o.arrays && mainData == o.mainData &&
             overlap == o.overlap && capacities == o.capacities;
    }
    bool Released() const {
      for (const void* p : owned)
        if (p != nullptr) return false;
      return true;
    }
  };
  static Storage StorageOf(const CMPADecoder& d) {
    Storage s;
    s.owned = {d.stream, d.frame, d.synth, d.inputBuffer, d.pcmBuffer, d.outputSample};
    if (s.Released()) return s;
    s.arrays = {d.outputSample->data, d.inputBuffer->GetArray(), d.pcmBuffer->GetArray()};
    s.mainData = d.stream->main_data;
    s.overlap = d.frame->overlap;
    s.capacities = {d.inputBuffer->GetCapacity(), d.pcmBuffer->GetCapacity()};
    return s;
  }

  // libmad's records, writable.
  struct Libmad {
    mad_stream& stream;
    mad_frame& frame;
    mad_synth& synth;
  };
  static Libmad LibmadOf(CMPADecoder& d) { return Libmad{*d.stream, *d.frame, *d.synth}; }
};

#endif  // MPADEC_TESTS_SUPPORT_DECODER_TEST_SEAM_H
