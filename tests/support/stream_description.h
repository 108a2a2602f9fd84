// SPDX-License-Identifier: GPL-2.0-or-later
// MakeDescription: the StreamDescription a host hands CreateDecoder for a stream of this format.
#ifndef MPADEC_TESTS_SUPPORT_STREAM_DESCRIPTION_H
#define MPADEC_TESTS_SUPPORT_STREAM_DESCRIPTION_H

#include <cstdint>
#include <cstring>

#include "plugin/records.h"

namespace mpadec_test {

// All bytes zero but the audio format: the rate, the channels, the bits and the host's own
// bytes-per-second word (which the decoder does not read; it computes its own).
inline StreamDescription MakeDescription(std::uint32_t sampleRate, std::uint32_t channels,
                                         std::uint32_t bitsPerSample = 16) {
  StreamDescription description;
  std::memset(&description, 0, sizeof description);
  description.audioFormat.sampleRate = sampleRate;
  description.audioFormat.channels = channels;
  description.audioFormat.bitsPerSample = bitsPerSample;
  description.audioFormat.bytesPerSecond = sampleRate * channels * bitsPerSample / 8;
  return description;
}

}  // namespace mpadec_test

#endif  // MPADEC_TESTS_SUPPORT_STREAM_DESCRIPTION_H
