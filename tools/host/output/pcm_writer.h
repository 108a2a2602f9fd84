// SPDX-License-Identifier: GPL-2.0-or-later
// Writers for the decoded PCM: a WAV file, or the bare bytes.
#ifndef MPADEC_HOST_PCM_WRITER_H
#define MPADEC_HOST_PCM_WRITER_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "output/output_file.h"

namespace host {

struct PcmFormat {
  std::uint32_t sampleRate = 0;
  std::uint32_t channels = 0;
  std::uint32_t bitsPerSample = 0;

  bool operator==(const PcmFormat& other) const {
    return sampleRate == other.sampleRate && channels == other.channels &&
           bitsPerSample == other.bitsPerSample;
  }
  bool operator!=(const PcmFormat& other) const { return !(*this == other); }
};

constexpr std::size_t kWavHeaderSize = 44;
// Most PCM bytes a WAV file can hold: its RIFF size field counts 36 header bytes too.
constexpr std::uint64_t kMaxWavDataBytes = 0xFFFFFFFFull - 36 - 1;

// The 44-byte header of a PCM WAV file holding `dataBytes` bytes of `format`.
std::array<std::uint8_t, kWavHeaderSize> wavHeader(const PcmFormat& format,
                                                   std::uint32_t dataBytes);

// The audio format other than WAV and raw PCM that a file name's extension names, any case:
// "FLAC" for song.flac, "MP3" for song.mp3; empty for .wav, .raw, .pcm, any other extension and
// none. The writers write WAV or raw PCM only, so such a name would hold the wrong format.
std::string otherAudioFormatOfName(const std::string& name);

class PcmWriter {
 public:
  virtual ~PcmWriter() = default;
  // The format of the PCM, known once the first output sample has come.
  virtual void setFormat(const PcmFormat& format) = 0;
  virtual void write(const std::uint8_t* data, std::size_t size) = 0;
  // One piece of PCM in two parts: as write() of the parts joined.
  virtual void write(const std::uint8_t* head, std::size_t headSize, const std::uint8_t* data,
                     std::size_t size) = 0;
  // Writes out what is buffered, so that a reader of the output need not wait for more.
  virtual void flush() = 0;
  // Completes the file and closes it; commit() then puts it in place.
  virtual void close() = 0;
  virtual void commit() = 0;
};

// What a decode writes. kWav: a WAV file, whose header is written with the format and sizes
// once all the PCM is in; it holds one PCM format and at most kMaxWavDataBytes. kRaw: bare
// interleaved PCM as the decoder hands it out, format changes included.
enum class OutputFormat { kWav, kRaw };

// A writer of `format` to `path`. The output may be none of `inputs` (see OutputFile).
std::unique_ptr<PcmWriter> makePcmWriter(OutputFormat format, const std::string& path,
                                         const FileIdentities& inputs);
// ".wav" or ".raw".
const char* fileExtensionOf(OutputFormat format);
// "WAV" or "raw PCM".
const char* containerNameOf(OutputFormat format);

}  // namespace host

#endif  // MPADEC_HOST_PCM_WRITER_H
