// SPDX-License-Identifier: GPL-2.0-or-later
// A RIFF/WAVE file whose format tag says MPEG: the stream is its data chunk.
#ifndef MPADEC_HOST_RIFF_H
#define MPADEC_HOST_RIFF_H

#include <cstdint>
#include <optional>

#include "files/input_file.h"

namespace host {

constexpr std::uint16_t kWaveFormatMpeg = 0x0050;
constexpr std::uint16_t kWaveFormatMpegLayer3 = 0x0055;

struct RiffData {
  std::int64_t begin = 0;  // the data chunk's bytes
  std::int64_t end = 0;
  std::uint16_t formatTag = 0;  // kWaveFormatMpeg or kWaveFormatMpegLayer3
};

// The data chunk of `file` (`fileSize` bytes) when it is a RIFF/WAVE file with MPEG audio;
// nothing for any other file. A data size of 0 or beyond the file (written by a streaming
// encoder, or damaged) runs to the end of the file.
std::optional<RiffData> findRiffData(InputFile& file, std::int64_t fileSize);

}  // namespace host

#endif  // MPADEC_HOST_RIFF_H
