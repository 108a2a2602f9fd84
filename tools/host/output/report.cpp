// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/report.h"

#include <algorithm>
#include <cstdio>

namespace host {
namespace {

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

std::string quotedFourcc(const char fourcc[4]) {
  std::string text = "\"";
  for (int i = 0; i < 4; ++i) {
    const char c = fourcc[i];
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text + "\"";
}

}  // namespace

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
    if (!t.title.empty()) line += ", title " + jsonString(t.title);
    if (!t.artist.empty()) line += ", artist " + jsonString(t.artist);
    lines.push_back(line);
  }
  if (layout.hasApe) {
    lines.push_back("APEv2 tag at the end, " + std::to_string(layout.ape.size) + " bytes" +
                    (layout.ape.header ? " with header" : ""));
  }
  if (layout.id3v1) lines.push_back("ID3v1 tag at the end");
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
    text += "mpadec-host: " + path + ": damage: " + line + "\n";
  }
  return text;
}

std::string infoTable(const PluginLibrary& plugin) {
  std::string text = "plug-in " + plugin.path() + "\n";
  text += "row  fourcc  types  reserved  name\n";
  for (const DecoderRow& row : plugin.rows()) {
    char line[64];
    std::snprintf(line, sizeof(line), "%3d  %s  %u, %u   %-8u  ", row.index,
                  quotedFourcc(row.info->fourcc).c_str(), row.info->typeCode1, row.info->typeCode2,
                  row.info->reserved);
    text += line + row.name + "\n";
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
  std::string text = path + ": " + describeStream(probe) + " (" + probe.row->name + ")";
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
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(c));
          out += escape;
        } else {
          out += c;
        }
    }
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
    if (!t.title.empty()) tag += ", \"title\": " + jsonString(t.title);
    if (!t.artist.empty()) tag += ", \"artist\": " + jsonString(t.artist);
    tags.push_back(tag + "}");
  }
  if (layout.hasApe) {
    tags.push_back("{\"type\": \"APEv2\", \"version\": " + std::to_string(layout.ape.version) +
                   ", \"offset\": " + std::to_string(layout.ape.offset) +
                   ", \"size\": " + std::to_string(layout.ape.size) + "}");
  }
  if (layout.id3v1) {
    tags.push_back("{\"type\": \"ID3v1\", \"size\": 128}");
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
  return "{\"file\": " + jsonString(path) + ", \"fourcc\": " + jsonString(probe.fourcc) +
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
  return "{\"file\": " + jsonString(path) + ", \"error\": " + jsonString(error) + "}";
}

std::string summaryLine(const Summary& summary) {
  const double wall = summary.wallSeconds > 1e-6 ? summary.wallSeconds : 1e-6;
  return "decoded " + summary.input + " (" + summary.stream + ") to " + summary.output + " (" +
         summary.container + "): " + formatted("%.3f", summary.audioSeconds) + " s of audio" +
         (summary.startSeconds >= 0 ? " from " + formatted("%.3f", summary.startSeconds) + " s"
                                    : std::string()) +
         " in " + formatted("%.3f", summary.wallSeconds) + " s, " +
         formatted("%.1f", summary.audioSeconds / wall) + "x real time" +
         (summary.damaged ? "; the output is damaged (" + std::to_string(summary.damagePlaces) +
                                (summary.damagePlaces == 1 ? " place)" : " places)")
                          : std::string());
}

ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::string label)
    : out_(out),
      enabled_(enabled),
      label_(std::move(label)),
      start_(Clock::now()),
      lastDraw_(start_) {}

void ProgressLine::update(std::int64_t done, std::int64_t total, double audioSeconds) {
  if (!enabled_) return;
  const auto now = Clock::now();
  if (now - start_ < std::chrono::milliseconds(500)) return;
  if (drawnWidth_ != 0 && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  const double percent =
      total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0;
  std::string line = label_ + ": " + formatted("%.0f%%", percent) + ", " +
                     formatted("%.1f", audioSeconds) + " s of audio";
  std::string padded = line;
  if (padded.size() < drawnWidth_) padded.append(drawnWidth_ - padded.size(), ' ');
  out_ << '\r' << padded << std::flush;
  drawnWidth_ = line.size();
}

void ProgressLine::finish() {
  if (!enabled_ || drawnWidth_ == 0) return;
  out_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
  drawnWidth_ = 0;
}

}  // namespace host
