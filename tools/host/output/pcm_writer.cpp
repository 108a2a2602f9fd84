// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/pcm_writer.h"

#include <cstring>
#include <utility>

#include "host_error.h"

namespace host {
namespace {

// Stores the low 16 bits, low byte first as WAV wants, whatever the host's byte order; higher bits
// are dropped.
void putU16(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void putU32(std::uint8_t* at, std::uint32_t value) {
  putU16(at, value & 0xFFFF);
  putU16(at + 2, value >> 16);
}

// Counts the PCM bytes as they pass, so that close() can write the final sizes over the header.
// setFormat() must come before the first write(), and close() before commit(): commit() alone
// would publish a header that still gives the sizes of an empty file.
class WavWriter : public PcmWriter {
 public:
  WavWriter(const std::string& path, const FileIdentities& inputs) : file_(path, inputs) {}

  // The header goes out with the first PCM (or at the end, for a stream without any), so that
  // an output that cannot seek gets the format; its sizes are filled in at the end when the
  // output can seek, and are left at 0xFFFFFFFF ("unknown") when it cannot.
  void setFormat(const PcmFormat& format) override { format_ = format; }

  void write(const std::uint8_t* data, std::size_t size) override { write(nullptr, 0, data, size); }
  void write(const std::uint8_t* head, std::size_t headSize, const std::uint8_t* data,
             std::size_t size) override {
    // Checked before anything of the piece is written. Only a seekable output has a limit, as its
    // sizes must fit 32-bit fields; a stream's header states no sizes and may run on.
    if (dataBytes_ + headSize + size > kMaxWavDataBytes && file_.seekable()) {
      throw fileError(file_.path(), "the audio is too long for a WAV file (use --raw)");
    }
    if (!headerWritten_) writeHeader();
    if (headSize != 0) file_.write(head, headSize);
    file_.write(data, size);
    dataBytes_ += headSize + size;
  }

  void close() override {
    if (!headerWritten_) writeHeader();
    // The pad byte is not added to dataBytes_: the data chunk gives its size without it, while the
    // RIFF size counts it. With 5 bytes of PCM the fields hold 5 and 36 + 6 = 42, and the file is
    // 50 bytes long.
    if (dataBytes_ % 2 != 0) {
      const std::uint8_t pad = 0;  // chunks are padded to an even length
      file_.write(&pad, 1);
    }
    if (file_.seekable()) {
      // The cast loses nothing here, because write() has kept a seekable output within
      // kMaxWavDataBytes.
      const auto header = wavHeader(format_, static_cast<std::uint32_t>(dataBytes_));
      file_.writeAt(0, header.data(), header.size());
    }
    file_.close();
  }

  void commit() override { file_.commit(); }
  void flush() override { file_.flush(); }

 private:
  // For a seekable output this is a placeholder of the right length, with the sizes of an empty
  // file, which close() overwrites. For a stream it is final, so the format must be known by now.
  void writeHeader() {
    auto header = wavHeader(format_, 0);
    if (!file_.seekable()) {
      // Offset 4 is the RIFF size and offset 40 the data size, as laid out by wavHeader().
      putU32(header.data() + 4, kUnknownSize);
      putU32(header.data() + 40, kUnknownSize);
    }
    file_.write(header.data(), header.size());
    headerWritten_ = true;
  }

  static constexpr std::uint32_t kUnknownSize = 0xFFFFFFFF;
  OutputFile file_;
  PcmFormat format_;
  std::uint64_t dataBytes_ = 0;
  bool headerWritten_ = false;
};

// Keeps no header, size limit or count, so a change of format leaves no mark in the output and
// close() has nothing to fill in.
class RawWriter : public PcmWriter {
 public:
  RawWriter(const std::string& path, const FileIdentities& inputs) : file_(path, inputs) {}
  void setFormat(const PcmFormat&) override {}
  void write(const std::uint8_t* data, std::size_t size) override { file_.write(data, size); }
  void write(const std::uint8_t* head, std::size_t headSize, const std::uint8_t* data,
             std::size_t size) override {
    if (headSize != 0) file_.write(head, headSize);
    file_.write(data, size);
  }
  void close() override { file_.close(); }
  void commit() override { file_.commit(); }
  void flush() override { file_.flush(); }

 private:
  OutputFile file_;
};

}  // namespace

std::array<std::uint8_t, kWavHeaderSize> wavHeader(const PcmFormat& format,
                                                   std::uint32_t dataBytes) {
  // Bytes in one frame, with the sample size rounded up to whole bytes: 16-bit stereo gives 2 x
  // ((16 + 7) / 8) = 4, and at 44100 Hz a byte rate of 176400.
  const std::uint32_t blockAlign = format.channels * ((format.bitsPerSample + 7) / 8);
  const std::uint32_t padded = dataBytes + (dataBytes % 2);
  std::array<std::uint8_t, kWavHeaderSize> header{};
  std::uint8_t* h = header.data();
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 for the rest of the header.
  // The sum stays within 32 bits for dataBytes up to kMaxWavDataBytes.
  putU32(h + 4, 36 + padded);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  putU32(h + 16, 16);  // size of the fmt chunk
  putU16(h + 20, 1);   // PCM
  putU16(h + 22, format.channels);
  putU32(h + 24, format.sampleRate);
  putU32(h + 28, format.sampleRate * blockAlign);
  putU16(h + 32, blockAlign);
  putU16(h + 34, format.bitsPerSample);
  std::memcpy(h + 36, "data", 4);
  putU32(h + 40, dataBytes);
  return header;
}

// The writer opens its output while it is being constructed, so a HostError for a path that cannot
// be written, or that is an input, comes from this call.
std::unique_ptr<PcmWriter> makePcmWriter(OutputFormat format, const std::string& path,
                                         const FileIdentities& inputs) {
  if (format == OutputFormat::kRaw) return std::make_unique<RawWriter>(path, inputs);
  return std::make_unique<WavWriter>(path, inputs);
}

const char* fileExtensionOf(OutputFormat format) {
  return format == OutputFormat::kRaw ? ".raw" : ".wav";
}

const char* containerNameOf(OutputFormat format) {
  return format == OutputFormat::kRaw ? "raw PCM" : "WAV";
}

std::string otherAudioFormatOfName(const std::string& name) {
  const std::size_t dot = name.find_last_of('.');
  const std::size_t slash = name.find_last_of("/\\");
  // A dot in front of the last separator belongs to a directory: "a.flac/song" has no extension.
  // Both kinds of slash count on every platform.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string extension = name.substr(dot + 1);
  // Lowers ASCII letters only, independent of the locale. The table's extensions must therefore be
  // in lower case, or they would never match.
  for (char& c : extension) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  static const std::pair<const char*, const char*> kFormats[] = {
      {"flac", "FLAC"},
      {"mp3", "MP3"},
      {"mp2", "MP2"},
      {"mp1", "MP1"},
      {"mpa", "MPEG audio"},
      {"ogg", "Ogg"},
      {"oga", "Ogg"},
      {"opus", "Opus"},
      {"spx", "Speex"},
      {"m4a", "MPEG-4 audio"},
      {"m4b", "MPEG-4 audio"},
      {"mp4", "MPEG-4"},
      {"aac", "AAC"},
      {"ac3", "AC-3"},
      {"eac3", "E-AC-3"},
      {"dts", "DTS"},
      {"wma", "WMA"},
      {"asf", "ASF"},
      {"aif", "AIFF"},
      {"aiff", "AIFF"},
      {"aifc", "AIFF-C"},
      {"caf", "CAF"},
      {"au", "Sun audio"},
      {"snd", "Sun audio"},
      {"ape", "Monkey's Audio"},
      {"wv", "WavPack"},
      {"tta", "TTA"},
      {"mpc", "Musepack"},
      {"alac", "ALAC"},
      {"amr", "AMR"},
      {"mka", "Matroska audio"},
      {"webm", "WebM"},
      {"w64", "Wave64"},
      {"rf64", "RF64"},
      {"voc", "VOC"},
      {"mid", "MIDI"},
  };
  // The whole extension has to match, and only the part after the last dot is compared:
  // "song.mp3.FLAC" gives "FLAC", and a name ending in a dot gives an empty result.
  for (const auto& [ext, format] : kFormats) {
    if (extension == ext) return format;
  }
  return "";
}

}  // namespace host
