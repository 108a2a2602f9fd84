// SPDX-License-Identifier: GPL-2.0-or-later
// The host program's reading of an untrusted file, the fuzzed input being the whole file: the
// tags and wrappers around the stream (ID3v2, ID3v1, APE, RIFF), the frame headers, the
// information frame (Xing, Info, LAME, VBRI), the timeline, the run of headers that confirms a
// probed format, the frame chain that exact ranges cut along, the gapless trim plan, and a
// decode through the statically linked plug-in from the start and of a range (for some
// inputs, on one to three decoder instances), and what probe prints. Checks
// what each piece promises: ranges within the file, text safe to print, times and offsets in order,
// and no exception but the host's own reported failures.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "files/container.h"
#include "files/frame_chain.h"
#include "files/frame_header.h"
#include "files/header_run.h"
#include "files/info_frame.h"
#include "files/input_file.h"
#include "fuzz_check.h"
#include "fuzz_targets.h"
#include "host_error.h"
#include "output/json_report.h"
#include "output/report.h"
#include "plugin/decoder_info.h"
#include "scratch_file.h"
#include "session/chain_summary.h"
#include "session/decode_session.h"
#include "session/pcm_trim.h"
#include "session/pipeline.h"
#include "session/plugin_library.h"
#include "session/probe.h"
#include "session/timeline.h"

namespace {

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

// A tag's texts: UTF-8, and without controls once escaped for printing.
void CheckText(const host::TagText& text) {
  for (const std::string* field :
       {&text.title, &text.artist, &text.album, &text.year, &text.track}) {
    FUZZ_CHECK(host::isUtf8(*field) && PrintableUtf8(host::displayText(*field)));
    FUZZ_CHECK(PrintableUtf8(host::jsonString(*field)));
  }
}

void CheckLayout(const host::StreamLayout& layout, std::int64_t fileSize) {
  FUZZ_CHECK(layout.begin >= 0);
  FUZZ_CHECK(layout.end >= layout.begin && layout.end <= fileSize);
  for (const host::Tag& tag : layout.tags) {
    if (tag.kind == host::TagKind::kId3v2) {
      FUZZ_CHECK(tag.majorVersion >= 2 && tag.majorVersion <= 4);
    } else {
      FUZZ_CHECK(tag.appended);
    }
    FUZZ_CHECK(tag.offset >= 0 && tag.size > 0 && tag.offset + tag.size <= fileSize);
    // A tag in front ends where the stream may begin; one at the end starts where it ends.
    FUZZ_CHECK(tag.appended ? tag.offset >= layout.end : tag.offset + tag.size <= layout.begin);
    CheckText(tag.text);
  }
  if (layout.riff) FUZZ_CHECK(layout.riff->formatTag == 0x0050 || layout.riff->formatTag == 0x0055);
}

void CheckHeader(const host::FrameHeader& h) {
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

void CheckTimeline(const host::Timeline& timeline, std::int64_t begin, std::int64_t end) {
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
}

// The frame chain that exact ranges cut the stream along: frames in order, inside the
// stream, each starting on a header of the stream's layer and sample rate, their PCM in order.
void CheckChain(host::InputFile& file, std::int64_t begin, std::int64_t end, int layer,
                std::uint32_t sampleRate) {
  const host::FrameChain chain = host::walkFrameChain(file, begin, end, layer, sampleRate);
  std::int64_t previousEnd = begin;
  std::int64_t pcm = 0;
  for (std::size_t i = 0; i < chain.frames.size(); ++i) {
    const host::ChainFrame& f = chain.frames[i];
    FUZZ_CHECK(f.offset >= previousEnd && chain.endOf(i) <= end && f.bytes >= 4);
    FUZZ_CHECK(f.pcmStart == pcm && f.reach <= i);
    pcm += f.pcmBytes;
    previousEnd = chain.endOf(i);
    std::uint8_t head[4];
    file.seek(f.offset);
    FUZZ_CHECK(file.read(head, 4) == 4);
    const auto h = host::parseAnyFrameHeader(head);
    FUZZ_CHECK(h && h->layer == layer && h->sampleRate == sampleRate);
  }
  FUZZ_CHECK(chain.pcmBytes == pcm);
}

// The run of headers that confirms a probed format: where it says, of the kind asked for.
void CheckHeaderRun(host::InputFile& file, std::int64_t begin, std::int64_t end, int layer,
                    std::uint32_t sampleRate) {
  for (const int wanted : {layer, 0}) {
    const std::optional<host::HeaderRun> run = host::findHeaderRun(
        file, begin, end, host::kProbeLimit, wanted, wanted == 0 ? 0 : sampleRate);
    if (!run) continue;
    FUZZ_CHECK(run->offset >= begin && run->offset + 4 <= end);
    std::uint8_t head[4];
    file.seek(run->offset);
    FUZZ_CHECK(file.read(head, 4) == 4);
    const auto h = host::parseAnyFrameHeader(head);
    FUZZ_CHECK(h && h->layer == run->first.layer && h->sampleRate == run->first.sampleRate);
    if (wanted != 0) FUZZ_CHECK(h->layer == layer && h->sampleRate == sampleRate);
    FUZZ_CHECK(run->firstBytes > 4 &&
               run->offset + static_cast<std::int64_t>(run->firstBytes) <= end);
  }
}

void CheckTrim(const host::ProbeResult& probe) {
  for (const bool gapless : {false, true}) {
    const host::TrimPlan plan = host::planTrim(probe, gapless);
    FUZZ_CHECK(plan.startSamples >= 0 && plan.endSamples >= 0);
    const std::uint64_t frame = static_cast<std::uint64_t>(probe.format.channels) * 2;
    FUZZ_CHECK(plan.startBytes == static_cast<std::uint64_t>(plan.startSamples) * frame);
    FUZZ_CHECK(plan.endBytes == static_cast<std::uint64_t>(plan.endSamples) * frame);
  }
}

// Damage findings lie in the stream, in stream order, with sound times and sizes.
void CheckDamage(const std::vector<host::DamageEvent>& events, std::int64_t begin,
                 std::int64_t end) {
  std::int64_t previous = 0;
  for (const host::DamageEvent& e : events) {
    if (e.kind == host::DamageKind::kMore) {
      FUZZ_CHECK(&e == &events.back());  // the note that the list stops comes last
      continue;
    }
    FUZZ_CHECK(e.pcmFrom >= previous && e.pcmTo >= e.pcmFrom);
    FUZZ_CHECK(e.offset >= begin && e.offset <= end && e.bytes >= 0);
    FUZZ_CHECK(std::isfinite(e.fromSeconds) && e.toSeconds >= e.fromSeconds);
    previous = e.pcmFrom;
  }
}

// Decodes through the plug-in from the start, or the range from `startTime` on, as the decode
// command does (exact ranges on `jobs` decoder instances). Returns the PCM bytes written.
std::uint64_t Decode(const host::ProbeResult& probe, host::InputFile& file, std::size_t chunkSize,
                     std::int64_t startTime, bool gapless, std::size_t jobs) {
  host::AudioRequest request;
  request.decode.chunkSize = chunkSize;
  request.decode.timeStamps = host::TimeStamps::kMedia;
  request.gapless = gapless;
  request.start = startTime;
  request.jobs = jobs;
  std::uint64_t written = 0;
  std::int64_t previousStamp = kNoTime;
  try {
    const host::DecodeStats stats = host::decodeAudio(
        probe, file, request, [&](const host::PcmPiece& piece) { written += piece.size; },
        [&](const host::LogEntry& entry) {
          FUZZ_CHECK(entry.duration >= 0);
          if (entry.timeStamp != kNoTime) previousStamp = entry.timeStamp;
        },
        nullptr);
    FUZZ_CHECK(stats.pcmBytes >= 0 && written <= static_cast<std::uint64_t>(stats.pcmBytes));
    CheckDamage(stats.damage, probe.layout.begin, probe.layout.end);
  } catch (const host::HostError&) {
    // A failure the host reports to its user (a start behind the audio, refused input).
  }
  return written;
}

}  // namespace

int FuzzHost(const std::uint8_t* data, std::size_t size) {
  static ScratchFile scratch("mpadec-fuzz-host");
  static const std::vector<host::DecoderRow> rows =
      host::readDecoderRows(GetDecoderInfoArray(), "fuzz");
  const std::uint32_t salt = Mix(data, size);

  // Text decoding and tag frames straight from the bytes.
  {
    const std::string text = host::id3TextToUtf8(data, std::min<std::size_t>(size, 4096));
    FUZZ_CHECK(host::isUtf8(text) && PrintableUtf8(host::displayText(text)));
    host::Id3v2Tag tag;
    host::readId3v2Frames(
        std::vector<std::uint8_t>(data, data + std::min<std::size_t>(size, 65536)), tag);
    CheckText(tag.text);
    if (size >= host::kId3v1Size) CheckText(host::readId3v1(data));
    CheckText(host::readApeItems(data, std::min<std::size_t>(size, 65536), 64));
    // Any bytes, a file name say, print as text without controls and as valid JSON.
    const std::string bytes(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 4096));
    FUZZ_CHECK(PrintableUtf8(host::displayText(bytes)) && PrintableUtf8(host::jsonString(bytes)));
  }

  host::InputFile file(scratch.Write(data, size));
  FUZZ_CHECK(file.size() == static_cast<std::int64_t>(size));
  host::StreamLayout layout;
  try {
    layout = host::readStreamLayout(file);
  } catch (const host::HostError&) {
    return 0;  // more ID3v2 tags in front than the host reads
  }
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
  // The chain's summary: its damage lies in the stream, in stream order.
  const host::ChainSummary chain = salt % 4 == 0
                                       ? host::summarizeChain(probe, file, host::AudioRequest{})
                                       : host::ChainSummary{};
  CheckDamage(chain.damage, layout.begin, layout.end);
  // What probe prints of it: tag texts and encoder names reach the terminal.
  for (const std::string& text :
       {host::probeLine("in.mp3", probe, chain), host::probeJson("in.mp3", probe, chain)}) {
    std::size_t from = 0;
    while (from <= text.size()) {
      const std::size_t to = std::min(text.find('\n', from), text.size());
      FUZZ_CHECK(PrintableUtf8(text.substr(from, to - from)));
      from = to + 1;
    }
  }

  const host::Timeline timeline(layout.begin, layout.end, probe.bitRate, probe.infoFrame);
  CheckTimeline(timeline, layout.begin, layout.end);
  CheckHeaderRun(file, layout.begin, layout.end, first.layer, first.sampleRate);
  if (salt % 4 == 0) CheckChain(file, layout.begin, layout.end, first.layer, first.sampleRate);

  // Decoding, whole and from a seek point, for one input in eight each: libmad's work would
  // otherwise take most of the time, and the session target fuzzes that already.
  if (salt % 8 == 0) Decode(probe, file, 1 + salt / 8 % 5000, kNoTime, true, 1);
  if (salt % 8 == 1) {
    Decode(probe, file, 4096, static_cast<std::int64_t>(salt / 8 % 40) * 1000000, (salt & 8) != 0,
           1 + salt / 64 % 3);
  }
  return 0;
}
