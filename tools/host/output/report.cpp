// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "files/frame_chain.h"
#include "files/text_encoding.h"
#include "session/pcm_trim.h"
#include "session/pipeline.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace host {
namespace {

// The code point of the UTF-8 sequence at text[at], and its length in `size`; -1 (size 1) for a
// byte that starts no valid sequence (malformed, overlong, a surrogate, beyond U+10FFFF).
long nextCodePoint(const std::string& text, std::size_t at, std::size_t& size) {
  const long c =
      decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data()) + at, text.size() - at, size);
  if (c >= 0 && validCodePoint(static_cast<std::uint32_t>(c)) != static_cast<std::uint32_t>(c)) {
    size = 1;
    return -1;
  }
  return c;
}

// Characters a terminal acts on or that reorder what it shows: C0 controls, DEL, C1 controls,
// the bidirectional marks, embeddings, overrides and isolates, and the line separators.
bool isHazard(long c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string hexEscape(const char* format, unsigned value) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

std::string quotedFourcc(const char fourcc[4]) { return "\"" + printableFourcc(fourcc) + "\""; }

}  // namespace

std::string displayText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = 1;
    const long c = nextCodePoint(text, at, size);
    if (c < 0) {
      out += hexEscape("\\x%02x", static_cast<unsigned char>(text[at]));
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += hexEscape("\\x%02x", static_cast<unsigned>(c));
    } else if (isHazard(c)) {
      out += hexEscape("\\u%04x", static_cast<unsigned>(c));
    } else {
      out.append(text, at, size);
    }
    at += size;
  }
  return out;
}

bool isUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = 1;
    if (nextCodePoint(text, at, size) < 0) return false;
    at += size;
  }
  return true;
}

std::string mpegVersionOfRate(std::uint32_t sampleRate) {
  switch (sampleRate) {
    case 32000:
    case 44100:
    case 48000:
      return "MPEG-1";
    case 16000:
    case 22050:
    case 24000:
      return "MPEG-2";
    case 8000:
    case 11025:
    case 12000:
      return "MPEG-2.5";
    default:
      return "";
  }
}

std::string layerName(int layer) {
  switch (layer) {
    case 1:
      return "I";
    case 2:
      return "II";
    case 3:
      return "III";
    default:
      return "?";
  }
}

std::string channelsName(std::uint32_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + " channels";
}

std::string bitRateName(std::uint32_t bitRate) {
  if (bitRate == 0) return "free format";
  if (bitRate % 1000 == 0) return std::to_string(bitRate / 1000) + " kbit/s";
  return formatted("%.1f kbit/s", bitRate / 1000.0);
}

std::string describeStream(const ProbeResult& probe) {
  std::string version = mpegVersionOfRate(probe.format.sampleRate);
  if (!version.empty()) version += " ";
  const std::string bitRate = probe.averageBitRate != 0
                                  ? "VBR, " + bitRateName(probe.averageBitRate) + " average"
                                  : bitRateName(probe.bitRate);
  return version + "layer " + layerName(layerOfFourcc(probe.fourcc)) + ", " +
         std::to_string(probe.format.sampleRate) + " Hz, " + channelsName(probe.format.channels) +
         ", " + bitRate;
}

namespace {

std::string infoKindName(InfoKind kind) {
  switch (kind) {
    case InfoKind::kXing:
      return "Xing";
    case InfoKind::kInfo:
      return "Info";
    case InfoKind::kVbri:
      return "VBRI";
  }
  return "";
}

// The texts of a tag, each as `name` and its value: (name, value) pairs of those present.
std::vector<std::pair<const char*, std::string>> tagFields(const TagText& text) {
  std::vector<std::pair<const char*, std::string>> fields;
  const std::pair<const char*, const std::string*> all[] = {{"title", &text.title},
                                                            {"artist", &text.artist},
                                                            {"album", &text.album},
                                                            {"year", &text.year},
                                                            {"track", &text.track}};
  for (const auto& [name, value] : all) {
    if (!value->empty()) fields.emplace_back(name, *value);
  }
  return fields;
}

// ", title \"Hi\", year \"2001\"": the texts quoted and escaped as JSON strings are.
std::string tagTextLine(const TagText& text) {
  std::string line;
  for (const auto& [name, value] : tagFields(text))
    line += std::string(", ") + name + " " + jsonString(value);
  return line;
}

// The same as JSON members.
std::string tagTextJson(const TagText& text) {
  std::string members;
  for (const auto& [name, value] : tagFields(text)) {
    members += std::string(", \"") + name + "\": " + jsonString(value);
  }
  return members;
}

std::string id3v2VersionName(const Id3v2Tag& tag) {
  return "2." + std::to_string(tag.majorVersion) + "." + std::to_string(tag.revision);
}

}  // namespace

std::vector<std::string> describeSurroundings(const ProbeResult& probe) {
  std::vector<std::string> lines;
  const StreamLayout& layout = probe.layout;
  if (layout.riff) {
    char tag[8];
    std::snprintf(tag, sizeof(tag), "0x%04X", layout.riffFormatTag);
    lines.push_back(std::string("RIFF/WAVE file, format tag ") + tag +
                    ": the stream is its data chunk, bytes " + std::to_string(layout.begin) +
                    " to " + std::to_string(layout.end));
  }
  for (const Id3v2Tag& t : layout.id3v2) {
    std::string line =
        "ID3v" + id3v2VersionName(t) + " tag " +
        (t.appended ? "at the end, " : "at byte " + std::to_string(t.offset) + ", ") +
        std::to_string(t.size) + " bytes";
    if (t.footer) line += " with footer";
    if (t.truncated) line += ", cut short by the end of the file";
    lines.push_back(line + tagTextLine(t.text));
  }
  if (layout.hasApe) {
    lines.push_back("APEv2 tag at the end, " + std::to_string(layout.ape.size) + " bytes" +
                    (layout.ape.header ? " with header" : "") + tagTextLine(layout.ape.text));
  }
  if (layout.id3v1) lines.push_back("ID3v1 tag at the end" + tagTextLine(layout.id3v1Text));
  if (probe.infoFrame) {
    const InfoFrame& info = *probe.infoFrame;
    std::string line = infoKindName(info.kind) + " frame";
    if (info.frames) {
      line += ": " + std::to_string(*info.frames) + " frames, " +
              formatted("%.3f s", infoSeconds(info));
    }
    if (!info.toc.empty()) line += ", table of contents";
    if (info.lame) {
      line += "; encoder " + jsonString(info.encoder) + ", delay " +
              std::to_string(info.encoderDelay) + ", padding " + std::to_string(info.padding) +
              " samples";
    }
    lines.push_back(line);
  }
  return lines;
}

std::string timeText(double seconds) {
  std::string text = formatted("%.3f s", seconds);
  if (seconds < 60) return text;
  const auto millis = static_cast<std::int64_t>(seconds * 1000 + 0.5);
  char clock[48];
  std::snprintf(clock, sizeof(clock), " (%lld:%02lld:%02lld.%03lld)",
                static_cast<long long>(millis / 3600000),
                static_cast<long long>(millis / 60000 % 60),
                static_cast<long long>(millis / 1000 % 60), static_cast<long long>(millis % 1000));
  return text + clock;
}

namespace {

std::string placeText(const DamageEvent& e) {
  if (e.toSeconds - e.fromSeconds < 0.0005) return "at " + timeText(e.fromSeconds);
  return "between " + timeText(e.fromSeconds) + " and " + timeText(e.toSeconds);
}

std::string pcmAmount(const DamageEvent& e) {
  const std::string count =
      e.frames > 0 ? std::to_string(e.frames) + (e.frames == 1 ? " frame" : " frames")
                   : std::to_string(e.samples) + (e.samples == 1 ? " sample" : " samples");
  return count + " (" + formatted("%.3f s", e.pcmSeconds) + ")";
}

}  // namespace

std::string describeDamage(const DamageEvent& e) {
  const std::string at = placeText(e) + " (byte " + std::to_string(e.offset) + ")";
  switch (e.kind) {
    case DamageKind::kJunk:
      return at + ": " + std::to_string(e.bytes) +
             " bytes that are no frame of the stream skipped (junk or a damaged frame)";
    case DamageKind::kTrailing:
      return at + ": the " + std::to_string(e.bytes) +
             " bytes behind the last frame are no frame of the stream";
    case DamageKind::kCutFrame:
      return at + ": the stream ends inside a frame, " + std::to_string(e.bytes) +
             " bytes into it: the file may be truncated";
    case DamageKind::kFrameCount:
      return "the information frame counts " + std::to_string(e.expected) +
             " audio frames, the stream holds " + std::to_string(e.found) +
             (e.found < e.expected ? ": the file may be truncated" : "");
    case DamageKind::kLostPcm:
      return placeText(e) + ": " + pcmAmount(e) + " of the stream's audio lost (not decoded)";
    case DamageKind::kExtraPcm:
      return placeText(e) + ": " + pcmAmount(e) +
             " of audio decoded from bytes that are no frame of the stream";
    case DamageKind::kMore:
      return "more damage than the " + std::to_string(kMaxDamageEvents) +
             " places listed; the rest is not listed";
    case DamageKind::kReplacedPcm:
      return placeText(e) +
             ": frames of the stream lost, and as much audio decoded in their place from bytes "
             "that are no frame of the stream";
  }
  return at;
}

std::vector<std::string> damageLines(const std::vector<DamageEvent>& events) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < events.size() && i < kDamageLinesShown; ++i) {
    lines.push_back(describeDamage(events[i]));
  }
  if (events.size() > kDamageLinesShown) {
    const std::size_t more = events.size() - kDamageLinesShown;
    lines.push_back("and " + std::to_string(more) + " more damaged " +
                    (more == 1 ? "place" : "places"));
  }
  return lines;
}

std::string damageReport(const std::string& path, const std::vector<DamageEvent>& events) {
  std::string text;
  for (const std::string& line : damageLines(events)) {
    text += "mpadec-host: " + displayText(path) + ": damage: " + line + "\n";
  }
  return text;
}

std::string infoTable(const PluginLibrary& plugin) {
  std::string text = "plug-in " + displayText(plugin.path()) + "\n";
  text += "row  fourcc  types  reserved  name\n";
  for (const DecoderRow& row : plugin.rows()) {
    char line[64];
    std::snprintf(line, sizeof(line), "%3d  %s  %u, %u   %-8u  ", row.index,
                  quotedFourcc(row.info->fourcc).c_str(), row.info->typeCode1, row.info->typeCode2,
                  row.info->reserved);
    text += line + displayText(row.name) + "\n";
  }
  text += std::to_string(plugin.rows().size()) + " decoders, then the all-zero row\n";
  return text;
}

namespace {

std::string noMainDataText(std::size_t frames) {
  const std::string which = frames == 1 ? "frame gives no audio: its"
                                        : std::to_string(frames) + " frames give no audio: their";
  return "the first " + which +
         " main data begins before the stream (as in a stream cut out of another; no damage)";
}

}  // namespace

std::string probeLine(const std::string& path, const ProbeResult& probe,
                      const ChainSummary& chain) {
  std::string text =
      displayText(path) + ": " + describeStream(probe) + " (" + displayText(probe.row->name) + ")";
  for (const std::string& line : describeSurroundings(probe)) text += "\n  " + line;
  if (chain.walked) {
    const double seconds =
        static_cast<double>(chain.samples) / std::max<std::uint32_t>(probe.format.sampleRate, 1);
    text += "\n  duration " + timeText(seconds) + ", " + std::to_string(chain.samples) +
            " samples, " + std::to_string(chain.frames) +
            (chain.frames == 1 ? " frame" : " frames");
    if (chain.framesWithoutMainData != 0) {
      text += "\n  " + noMainDataText(chain.framesWithoutMainData);
    }
  }
  for (const std::string& line : damageLines(chain.damage)) text += "\n  damage: " + line;
  return text;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = 1;
    const long c = nextCodePoint(text, at, size);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0) {
      out += "\\ufffd";
    } else if (isHazard(c)) {
      out += hexEscape("\\u%04x", static_cast<unsigned>(c));
    } else {
      out.append(text, at, size);
    }
    at += size;
  }
  return out + "\"";
}

namespace {

// The members for what lies around the stream; none for a bare stream.
std::string surroundingsJson(const ProbeResult& probe) {
  const StreamLayout& layout = probe.layout;
  std::string text;
  if (layout.riff) {
    text += ", \"riff\": {\"formatTag\": " + std::to_string(layout.riffFormatTag) +
            ", \"dataOffset\": " + std::to_string(layout.begin) +
            ", \"dataSize\": " + std::to_string(layout.end - layout.begin) + "}";
  }
  std::vector<std::string> tags;
  for (const Id3v2Tag& t : layout.id3v2) {
    std::string tag = "{\"type\": \"ID3v2\", \"version\": " + jsonString(id3v2VersionName(t)) +
                      ", \"offset\": " + std::to_string(t.offset) +
                      ", \"size\": " + std::to_string(t.size) +
                      ", \"footer\": " + (t.footer ? "true" : "false") +
                      ", \"truncated\": " + (t.truncated ? "true" : "false");
    tags.push_back(tag + tagTextJson(t.text) + "}");
  }
  if (layout.hasApe) {
    tags.push_back("{\"type\": \"APEv2\", \"version\": " + std::to_string(layout.ape.version) +
                   ", \"offset\": " + std::to_string(layout.ape.offset) + ", \"size\": " +
                   std::to_string(layout.ape.size) + tagTextJson(layout.ape.text) + "}");
  }
  if (layout.id3v1) {
    tags.push_back("{\"type\": \"ID3v1\", \"size\": 128" + tagTextJson(layout.id3v1Text) + "}");
  }
  if (!tags.empty()) {
    text += ", \"tags\": [";
    for (std::size_t i = 0; i < tags.size(); ++i) text += (i == 0 ? "" : ", ") + tags[i];
    text += "]";
  }
  if (!tags.empty() || layout.riff) {
    text += ", \"streamOffset\": " + std::to_string(layout.begin) +
            ", \"streamSize\": " + std::to_string(layout.end - layout.begin);
  }
  if (probe.infoFrame) {
    const InfoFrame& info = *probe.infoFrame;
    text += ", \"infoFrame\": {\"type\": " + jsonString(infoKindName(info.kind));
    if (info.frames) text += ", \"frames\": " + std::to_string(*info.frames);
    if (info.bytes) text += ", \"bytes\": " + std::to_string(*info.bytes);
    if (probe.averageBitRate != 0) {
      text += ", \"averageBitRate\": " + std::to_string(probe.averageBitRate);
    }
    text += std::string(", \"tableOfContents\": ") + (info.toc.empty() ? "false" : "true");
    if (info.lame) {
      text += ", \"encoder\": " + jsonString(info.encoder) +
              ", \"encoderDelay\": " + std::to_string(info.encoderDelay) +
              ", \"padding\": " + std::to_string(info.padding);
    }
    text += "}";
  }
  return text;
}

}  // namespace

namespace {

// "file", and for a name that is no UTF-8 also its bytes in hex ("fileBytes"), since the
// JSON string can only approximate it.
std::string fileJson(const std::string& path) {
  std::string members = "\"file\": " + jsonString(path);
  if (!isUtf8(path)) {
    members += ", \"fileBytes\": \"";
    for (const char c : path) members += hexEscape("%02x", static_cast<unsigned char>(c));
    members += "\"";
  }
  return members;
}

std::string damageKindName(DamageKind kind) {
  switch (kind) {
    case DamageKind::kJunk:
      return "junk";
    case DamageKind::kTrailing:
      return "trailing";
    case DamageKind::kCutFrame:
      return "cutFrame";
    case DamageKind::kFrameCount:
      return "frameCount";
    case DamageKind::kLostPcm:
      return "lost";
    case DamageKind::kExtraPcm:
      return "extra";
    case DamageKind::kReplacedPcm:
      return "replaced";
    case DamageKind::kMore:
      return "more";
  }
  return "";
}

std::string chainJson(const ChainSummary& chain, std::uint32_t sampleRate) {
  if (!chain.walked) return ", \"duration\": null";
  std::string text =
      ", \"duration\": {\"samples\": " + std::to_string(chain.samples) + ", \"seconds\": " +
      formatted("%.6f",
                static_cast<double>(chain.samples) / std::max<std::uint32_t>(sampleRate, 1)) +
      "}, \"frames\": " + std::to_string(chain.frames) +
      ", \"framesWithoutMainData\": " + std::to_string(chain.framesWithoutMainData) +
      ", \"damaged\": " + (chain.damage.empty() ? "false" : "true") + ", \"damage\": [";
  for (std::size_t i = 0; i < chain.damage.size(); ++i) {
    const DamageEvent& e = chain.damage[i];
    text += std::string(i == 0 ? "" : ", ") + "{\"kind\": " + jsonString(damageKindName(e.kind)) +
            ", \"seconds\": " + formatted("%.6f", e.fromSeconds) +
            ", \"offset\": " + std::to_string(e.offset) + ", \"bytes\": " + std::to_string(e.bytes);
    if (e.kind == DamageKind::kFrameCount) {
      text += ", \"expected\": " + std::to_string(e.expected) +
              ", \"found\": " + std::to_string(e.found);
    }
    text += ", \"text\": " + jsonString(describeDamage(e)) + "}";
  }
  return text + "]";
}

}  // namespace

std::string probeJson(const std::string& path, const ProbeResult& probe,
                      const ChainSummary& chain) {
  const std::string version = mpegVersionOfRate(probe.format.sampleRate);
  return "{" + fileJson(path) + ", \"fourcc\": " + jsonString(probe.fourcc) +
         ", \"layer\": " + std::to_string(layerOfFourcc(probe.fourcc)) +
         ", \"version\": " + (version.empty() ? "null" : jsonString(version)) +
         ", \"sampleRate\": " + std::to_string(probe.format.sampleRate) +
         ", \"channels\": " + std::to_string(probe.format.channels) +
         ", \"bitsPerSample\": " + std::to_string(probe.format.bitsPerSample) +
         ", \"bytesPerSecond\": " + std::to_string(probe.format.bytesPerSecond) +
         ", \"bitRate\": " + std::to_string(probe.bitRate) +
         ", \"decoder\": " + jsonString(probe.row->name) + surroundingsJson(probe) +
         chainJson(chain, probe.format.sampleRate) + "}";
}

std::string probeJsonError(const std::string& path, const std::string& error) {
  return "{" + fileJson(path) + ", \"error\": " + jsonString(error) + "}";
}

std::string summaryLine(const Summary& summary) {
  const double wall = summary.wallSeconds > 1e-6 ? summary.wallSeconds : 1e-6;
  return "decoded " + displayText(summary.input) + " (" + summary.stream + ") to " +
         displayText(summary.output) + " (" + summary.container +
         "): " + formatted("%.3f", summary.audioSeconds) + " s of audio" +
         (summary.startSeconds >= 0 ? " from " + formatted("%.3f", summary.startSeconds) + " s"
                                    : std::string()) +
         " in " + formatted("%.3f", summary.wallSeconds) + " s, " +
         formatted("%.1f", summary.audioSeconds / wall) + "x real time" +
         (summary.damaged ? "; the output is damaged (" + std::to_string(summary.damagePlaces) +
                                (summary.damagePlaces == 1 ? " place)" : " places)")
                          : std::string());
}

std::string summaryText(const Summary& summary, Verbosity verbosity) {
  if (verbosity == Verbosity::kQuiet) return "";
  std::string text = summaryLine(summary) + "\n";
  if (verbosity == Verbosity::kVerbose) {
    for (const std::string& line : summary.details) text += "  " + displayText(line) + "\n";
  }
  return text;
}

std::vector<std::string> decodeDetails(const ProbeResult& probe, const DecodeFacts& facts) {
  std::vector<std::string> lines = describeSurroundings(probe);
  const double rate = probe.format.sampleRate != 0 ? probe.format.sampleRate : 1;
  if (facts.frames == 0) {
    lines.push_back("frames: the header chain could not be walked");
  } else {
    lines.push_back("frames: " + std::to_string(facts.frames) + " from byte " +
                    std::to_string(facts.firstFrameOffset) + " to " +
                    std::to_string(facts.chainEnd) + ", " + std::to_string(facts.decodedSamples) +
                    " samples (" +
                    formatted("%.3f s", static_cast<double>(facts.decodedSamples) / rate) + ")");
  }
  std::string trim = "trimmed: " + std::to_string(facts.trimStartSamples) +
                     " samples at the start, " + std::to_string(facts.trimEndSamples) +
                     " at the end";
  if (probe.infoFrame && probe.infoFrame->lame) {
    trim += facts.gapless ? " (information frame, encoder delay and padding)"
                          : " (information frame; --no-gapless keeps delay and padding)";
  } else if (probe.infoFrame) {
    trim += " (the information frame; no LAME tag)";
  }
  lines.push_back(trim);
  if (facts.rangeStart >= 0 || facts.rangeEnd >= 0) {
    lines.push_back("range: from sample " +
                    std::to_string(std::max<std::int64_t>(facts.rangeStart, 0)) +
                    (facts.rangeEnd >= 0 ? " to " + std::to_string(facts.rangeEnd)
                                         : std::string(" to the end")) +
                    " of the trimmed decode");
  }
  return lines;
}

DecodeFacts decodeFacts(const ProbeResult& probe, InputFile& file, bool gapless, std::int64_t start,
                        std::int64_t end) {
  DecodeFacts facts;
  if (start != kNoTime && start > 0)
    facts.rangeStart = sampleAtTime(start, probe.format.sampleRate);
  if (end != kNoTime) facts.rangeEnd = sampleAtTime(end, probe.format.sampleRate);
  const std::int64_t begin = probe.layout.begin;
  const std::int64_t stop = std::max(streamEnd(probe, file), begin);
  const FrameChain chain =
      walkFrameChain(file, begin, stop, layerOfFourcc(probe.fourcc), probe.format.sampleRate);
  facts.frames = chain.frames.size();
  if (!chain.frames.empty()) {
    facts.firstFrameOffset = chain.frames.front().offset;
    facts.chainEnd = chain.endOf(chain.frames.size() - 1);
  }
  const std::int64_t sampleBytes = pcmFrameBytes(probe.format.channels);
  facts.decodedSamples = sampleBytes > 0 ? chain.pcmBytes / sampleBytes : 0;
  const TrimPlan trim = planTrim(probe, gapless);
  facts.trimStartSamples = trim.startSamples;
  facts.trimEndSamples = trim.endSamples;
  facts.gapless = gapless;
  return facts;
}

std::string tallyLine(std::size_t files, std::size_t failed, std::size_t damaged) {
  const std::size_t decoded = files - failed;
  return std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(decoded) +
         " decoded" + (damaged != 0 ? " (" + std::to_string(damaged) + " damaged)" : "") + ", " +
         std::to_string(failed) + " failed";
}

namespace {

// Columns a code point takes on a terminal: 2 for the wide East Asian ranges and emoji.
std::size_t columnsOf(long c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
                    (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

// The characters of (valid UTF-8) `text`, each with the columns it takes.
std::vector<std::pair<std::string, std::size_t>> characters(const std::string& text) {
  std::vector<std::pair<std::string, std::size_t>> out;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t size = 1;
    const long c = nextCodePoint(text, at, size);
    out.emplace_back(text.substr(at, size), c < 0 ? 1 : columnsOf(c));
    at += size;
  }
  return out;
}

std::size_t columnsOf(const std::string& text) {
  std::size_t n = 0;
  for (const auto& c : characters(text)) n += c.second;
  return n;
}

// `text` in at most `columns`, its middle replaced by "...".
std::string shortened(const std::string& text, std::size_t columns) {
  if (columnsOf(text) <= columns) return text;
  if (columns < 3) return std::string(columns, '.');
  const auto chars = characters(text);
  const std::size_t room = columns - 3;
  std::string head;
  std::size_t used = 0;
  std::size_t i = 0;
  for (; i < chars.size() && used + chars[i].second <= room / 2; ++i) {
    head += chars[i].first;
    used += chars[i].second;
  }
  std::string tail;
  for (std::size_t j = chars.size(); j > i && used + chars[j - 1].second <= room; --j) {
    tail.insert(0, chars[j - 1].first);
    used += chars[j - 1].second;
  }
  return head + "..." + tail;
}

// "1:05", "1:02:03".
std::string clockText(double seconds) {
  const long total = seconds > 0 ? static_cast<long>(seconds + 0.5) : 0;
  char buffer[32];
  if (total >= 3600) {
    std::snprintf(buffer, sizeof(buffer), "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                  total % 60);
  } else {
    std::snprintf(buffer, sizeof(buffer), "%ld:%02ld", total / 60, total % 60);
  }
  return buffer;
}

}  // namespace

std::string progressText(const std::string& label, std::int64_t done, std::int64_t total,
                         double audioSeconds, double elapsed, std::size_t columns) {
  const double fraction =
      total > 0 ? std::min(1.0, static_cast<double>(done) / static_cast<double>(total)) : 1.0;
  std::string facts = formatted("%.0f%%", 100.0 * fraction) + ", " +
                      formatted("%.1f", audioSeconds) + " s of audio, " + clockText(elapsed) +
                      " elapsed";
  if (fraction > 0 && fraction < 1)
    facts += ", " + clockText(elapsed * (1 - fraction) / fraction) + " left";
  // One column stays free: a line that fills the terminal makes some wrap.
  const std::size_t room = columns > 1 ? columns - 1 : 1;
  const std::size_t factColumns = columnsOf(facts);
  if (factColumns + 2 + 8 > room) return shortened(facts, room);
  return shortened(label, room - factColumns - 2) + ": " + facts;
}

std::size_t terminalColumns() {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info) != 0) {
    const int width = info.srWindow.Right - info.srWindow.Left + 1;
    if (width > 0) return static_cast<std::size_t>(width);
  }
#else
  struct winsize size {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  const char* env = std::getenv("COLUMNS");
  if (env != nullptr) {
    const long width = std::strtol(env, nullptr, 10);
    if (width > 0 && width < 10000) return static_cast<std::size_t>(width);
  }
  return 80;
}

ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::string label, std::size_t columns)
    : out_(out),
      enabled_(enabled),
      label_(std::move(label)),
      columns_(columns),
      start_(Clock::now()),
      lastDraw_(start_) {}

void ProgressLine::update(std::int64_t done, std::int64_t total, double audioSeconds) {
  if (!enabled_) return;
  const auto now = Clock::now();
  if (now - start_ < std::chrono::milliseconds(500)) return;
  if (drawnWidth_ != 0 && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const std::string line = progressText(label_, done, total, audioSeconds, elapsed,
                                        columns_ != 0 ? columns_ : terminalColumns());
  const std::size_t width = columnsOf(line);
  std::string padded = line;
  if (width < drawnWidth_) padded.append(drawnWidth_ - width, ' ');
  out_ << '\r' << padded << std::flush;
  drawnWidth_ = width;
}

void ProgressLine::finish() {
  if (!enabled_ || drawnWidth_ == 0) return;
  out_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
  drawnWidth_ = 0;
}

}  // namespace host
