// SPDX-License-Identifier: GPL-2.0-or-later
// The host program's reading of an untrusted file, the fuzzed input being the whole file: the
// tags and wrappers around the stream (ID3v2, ID3v1, APE, RIFF), the frame headers, the
// information frame (Xing, Info, LAME, VBRI), the timeline, the search for a frame boundary
// behind a seek position, the gapless trim plan, and a decode through the statically linked
// plug-in from the start and from a seek point (for some inputs), and what probe prints. Checks
// what each piece promises: ranges within the file, text safe to print, times and offsets in order,
// and no exception but the host's own reported failures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "files/container.h"
#include "files/frame_header.h"
#include "files/info_frame.h"
#include "files/input_file.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "host_error.h"
#include "output/pcm_trim.h"
#include "output/report.h"
#include "plugin/decoder_info.h"
#include "session/decode_session.h"
#include "session/plugin_library.h"
#include "session/probe.h"
#include "session/seek.h"
#include "session/timeline.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Where the input is put for the host to open by name: an anonymous in-memory file on Linux,
// a file in the temporary directory elsewhere.
class ScratchFile {
 public:
  ScratchFile() {
#if defined(__linux__)
    fd_ = memfd_create("mpadec-fuzz-host", 0);
    FUZZ_CHECK(fd_ >= 0);
    path_ = "/proc/self/fd/" + std::to_string(fd_);
#else
    const char* dir = std::getenv("TEMP");
    if (dir == nullptr) dir = std::getenv("TMPDIR");
    path_ = std::string(dir != nullptr ? dir : ".") + "/mpadec-fuzz-host.bin";
#endif
  }

  const std::string& Write(const std::uint8_t* data, std::size_t size) {
#if defined(__linux__)
    FUZZ_CHECK(ftruncate(fd_, 0) == 0);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      FUZZ_CHECK(n > 0);
      done += static_cast<std::size_t>(n);
    }
#else
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, f) == size);
    FUZZ_CHECK(std::fclose(f) == 0);
#endif
    return path_;
  }

 private:
#if defined(__linux__)
  int fd_ = -1;
#endif
  std::string path_;
};

// Valid UTF-8 with no control character (C0, DEL, C1): text that may go to a terminal.
bool PrintableUtf8(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char b = *p;
    std::uint32_t c = 0;
    int extra = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      extra = 1;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      extra = 2;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i] & 0x3F);
    }
    static const std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) return false;
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;
    p += extra + 1;
  }
  return true;
}

std::uint32_t Mix(const std::uint8_t* data, std::size_t size) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  return h;
}

void CheckLayout(const host::StreamLayout& layout, std::int64_t fileSize) {
  FUZZ_CHECK(layout.begin >= 0);
  FUZZ_CHECK(layout.end >= layout.begin && layout.end <= fileSize);
  for (const host::Id3v2Tag& tag : layout.id3v2) {
    FUZZ_CHECK(tag.majorVersion >= 2 && tag.majorVersion <= 4);
    FUZZ_CHECK(tag.offset >= 0 && tag.size > 0 && tag.offset + tag.size <= fileSize);
    // A tag in front ends where the stream may begin; one at the end starts where it ends.
    FUZZ_CHECK(tag.appended ? tag.offset >= layout.end : tag.offset + tag.size <= layout.begin);
    FUZZ_CHECK(PrintableUtf8(tag.title) && PrintableUtf8(tag.artist));
  }
  if (layout.hasApe) {
    FUZZ_CHECK(layout.ape.offset >= layout.end && layout.ape.size > 0 &&
               layout.ape.offset + layout.ape.size <= fileSize);
  }
  if (layout.riff) FUZZ_CHECK(layout.riffFormatTag == 0x0050 || layout.riffFormatTag == 0x0055);
}

void CheckHeader(const host::FrameHeader& h) {
  FUZZ_CHECK(h.version == 10 || h.version == 20 || h.version == 25);
  FUZZ_CHECK(h.layer >= 1 && h.layer <= 3);
  FUZZ_CHECK(h.channels == 1 || h.channels == 2);
  FUZZ_CHECK(h.sampleRate >= 8000 && h.sampleRate <= 48000);
  FUZZ_CHECK(h.bitRate >= 8000 && h.bitRate <= 448000);
  FUZZ_CHECK(h.samplesPerFrame == 384 || h.samplesPerFrame == 576 || h.samplesPerFrame == 1152);
  FUZZ_CHECK(h.frameBytes > 4 && h.frameBytes <= 2881);
}

// The first frame header of the stream's first bytes: what detection would report.
bool FirstHeader(const std::vector<std::uint8_t>& bytes, host::FrameHeader* first) {
  bool found = false;
  for (std::size_t i = 0; i + 4 <= bytes.size(); ++i) {
    const auto h = host::parseFrameHeader(bytes.data() + i);
    if (!h) continue;
    CheckHeader(*h);
    if (!found) *first = *h;
    found = true;
  }
  return found;
}

void CheckTimeline(const host::Timeline& timeline, std::int64_t begin, std::int64_t end,
                   std::uint32_t salt) {
  std::int64_t previous = 0;
  for (int k = 0; k <= 32; ++k) {
    const std::int64_t offset = begin + (end - begin) * k / 32;
    const std::int64_t t = timeline.timeOfOffset(offset);
    if (!timeline.known()) {
      FUZZ_CHECK(t == kNoTime || t >= 0);
      continue;
    }
    FUZZ_CHECK(t >= previous);
    previous = t;
  }
  std::int64_t times[] = {0,
                          1,
                          10000000,
                          static_cast<std::int64_t>(salt % 3000) * 100000,
                          static_cast<std::int64_t>(salt) * 1000,
                          INT64_MAX / 4};
  std::sort(std::begin(times), std::end(times));
  std::int64_t previousOffset = begin;
  for (const std::int64_t t : times) {
    const std::int64_t offset = timeline.offsetOfTime(t);
    if (!timeline.known()) {
      FUZZ_CHECK(offset == -1);
      continue;
    }
    FUZZ_CHECK(offset >= previousOffset && offset <= end);
    previousOffset = offset;
  }
}

void CheckBoundary(host::InputFile& file, std::int64_t from, std::int64_t end, int layer,
                   std::uint32_t sampleRate) {
  const std::int64_t at = host::nextFrameBoundary(file, from, end, layer, sampleRate);
  FUZZ_CHECK(at == from || (at > from && at < end));
  if (at == from || at + 4 > end) return;
  std::uint8_t head[4];
  file.seek(at);
  FUZZ_CHECK(file.read(head, 4) == 4);
  const auto h = host::parseFrameHeader(head);
  FUZZ_CHECK(h && h->layer == layer && h->sampleRate == sampleRate);
}

void CheckTrim(const host::ProbeResult& probe) {
  for (const bool gapless : {false, true}) {
    for (const bool seeked : {false, true}) {
      const host::TrimPlan plan = host::planTrim(probe, gapless, seeked);
      FUZZ_CHECK(plan.startSamples >= 0 && plan.endSamples >= 0);
      const std::uint64_t frame = static_cast<std::uint64_t>(probe.format.channels) * 2;
      FUZZ_CHECK(plan.startBytes == static_cast<std::uint64_t>(plan.startSamples) * frame);
      FUZZ_CHECK(plan.endBytes == static_cast<std::uint64_t>(plan.endSamples) * frame);
      if (seeked) FUZZ_CHECK(plan.startSamples == 0);
    }
  }
}

// Decodes through the plug-in from the start, or from `startTime`; the output trimmed as the
// decode command trims it. Returns the PCM bytes that reached the output.
std::uint64_t Decode(const host::ProbeResult& probe, host::InputFile& file, std::size_t chunkSize,
                     std::int64_t startTime, bool gapless) {
  host::DecodeOptions options;
  options.chunkSize = chunkSize;
  options.timeStamps = host::TimeStamps::kMedia;
  options.startTime = startTime;
  const bool seeked = startTime != kNoTime && startTime > 0;
  host::PcmTrimmer trimmer(host::planTrim(probe, gapless, seeked));
  std::uint64_t written = 0;
  std::uint64_t handedOut = 0;
  const host::PcmTrimmer::Sink sink = [&](const std::uint8_t*, std::size_t size) {
    written += size;
  };
  try {
    const host::DecodeStats stats = host::decodeStream(
        probe, file, options,
        [&](const OutputSample& out) {
          handedOut += out.dataSize;
          trimmer.add(out.data, out.dataSize, sink);
        },
        nullptr);
    FUZZ_CHECK(stats.pcmBytes >= 0 && static_cast<std::uint64_t>(stats.pcmBytes) == handedOut);
    FUZZ_CHECK(stats.startOffset >= probe.layout.begin && stats.startOffset <= probe.layout.end);
    FUZZ_CHECK(stats.inputBytes >= 0 && stats.inputBytes <= probe.layout.end - stats.startOffset);
  } catch (const host::HostError&) {
    // A failure the host reports to its user (a seek without a bit rate, refused input).
  }
  FUZZ_CHECK(written <= handedOut);
  return written;
}

}  // namespace

int FuzzHost(const std::uint8_t* data, std::size_t size) {
  static ScratchFile scratch;
  static const std::vector<host::DecoderRow> rows =
      host::readDecoderRows(GetDecoderInfoArray(), "fuzz");
  const std::uint32_t salt = Mix(data, size);

  // Text decoding and tag frames straight from the bytes.
  FUZZ_CHECK(PrintableUtf8(host::id3TextToUtf8(data, std::min<std::size_t>(size, 4096))));
  {
    host::Id3v2Tag tag;
    host::readId3v2Frames(
        std::vector<std::uint8_t>(data, data + std::min<std::size_t>(size, 65536)), tag);
    FUZZ_CHECK(PrintableUtf8(tag.title) && PrintableUtf8(tag.artist));
  }

  host::InputFile file(scratch.Write(data, size));
  FUZZ_CHECK(file.size() == static_cast<std::int64_t>(size));
  const host::StreamLayout layout = host::readStreamLayout(file);
  CheckLayout(layout, file.size());

  // The stream's first bytes; the first frame header in them stands for detection's answer.
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::int64_t>(layout.end - layout.begin, 16384)));
  file.seek(layout.begin);
  head.resize(file.read(head.data(), head.size()));
  host::FrameHeader first;
  if (!FirstHeader(head, &first)) return 0;

  host::ProbeResult probe;
  probe.format.sampleRate = first.sampleRate;
  probe.format.channels = first.channels;
  probe.format.bitsPerSample = 16;
  probe.format.bytesPerSecond = first.sampleRate * first.channels * 2;
  probe.bitRate = first.bitRate;
  probe.row = &rows.at(static_cast<std::size_t>(first.layer - 1));
  probe.fourcc = probe.row->fourcc;
  FUZZ_CHECK(host::layerOfFourcc(probe.fourcc) == first.layer);
  probe.layout = layout;

  // The information frame, as probing looks for it: at the stream's start, of the same format.
  const std::size_t infoBytes = std::min(head.size(), host::kInfoFrameReadSize);
  probe.infoFrame = host::parseInfoFrame(head.data(), infoBytes);
  if (probe.infoFrame) {
    const host::InfoFrame& info = *probe.infoFrame;
    CheckHeader(info.header);
    FUZZ_CHECK(info.toc.empty() || info.toc.size() == 100);
    FUZZ_CHECK(PrintableUtf8(info.encoder) && info.encoder.size() <= 9);
    FUZZ_CHECK(info.encoderDelay >= 0 && info.encoderDelay < 4096);
    FUZZ_CHECK(info.padding >= 0 && info.padding < 4096);
    const double seconds = host::infoSeconds(info);
    FUZZ_CHECK(std::isfinite(seconds) && seconds >= 0);
    (void)host::averageBitRate(info, layout.end - layout.begin);
    if (info.header.sampleRate != probe.format.sampleRate ||
        info.header.channels != probe.format.channels) {
      probe.infoFrame.reset();
    }
  }
  if (probe.infoFrame && host::isVariableBitRate(*probe.infoFrame)) {
    probe.averageBitRate = host::averageBitRate(*probe.infoFrame, layout.end - layout.begin);
  }
  CheckTrim(probe);
  // What probe prints of it: tag texts and encoder names reach the terminal.
  for (const std::string& text :
       {host::probeLine("in.mp3", probe), host::probeJson("in.mp3", probe)}) {
    std::size_t from = 0;
    while (from <= text.size()) {
      const std::size_t to = std::min(text.find('\n', from), text.size());
      FUZZ_CHECK(PrintableUtf8(text.substr(from, to - from)));
      from = to + 1;
    }
  }

  const host::Timeline timeline(layout.begin, layout.end, probe.bitRate, probe.infoFrame);
  CheckTimeline(timeline, layout.begin, layout.end, salt);
  for (const std::int64_t from :
       {layout.begin, layout.begin + 1, layout.begin + (layout.end - layout.begin) / 2,
        layout.begin + static_cast<std::int64_t>(salt % (1 + layout.end - layout.begin))}) {
    CheckBoundary(file, std::min(from, layout.end), layout.end, first.layer, first.sampleRate);
  }

  // Decoding, whole and from a seek point, for one input in eight each: libmad's work would
  // otherwise take most of the time, and the session target fuzzes that already.
  if (salt % 8 == 0) Decode(probe, file, 1 + salt / 8 % 5000, kNoTime, true);
  if (salt % 8 == 1) {
    Decode(probe, file, 4096, static_cast<std::int64_t>(salt / 8 % 40) * 1000000, (salt & 8) != 0);
  }
  return 0;
}
