// SPDX-License-Identifier: GPL-2.0-or-later
#include "report.h"

#include <cstdio>

namespace host {
namespace {

// Builds the host's text and JSON output and draws a progress line. The probe data is worded by
// describeStream() for people and by probeJson() for programs, with the version and layer rules
// shared between them. The formatting functions return strings and keep no state. ProgressLine
// does keep state: update() remembers when and how wide it last drew, and finish() uses that width
// to wipe the line.
std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

// Reads exactly four characters, so the code needs no terminator. Anything outside printable ASCII
// becomes '?', which keeps the width constant for the table: 'm', 'p', 1, '3' gives "mp?3".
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

// Zero is tested before the remainder, which it would also pass. 64000 gives "64 kbit/s" and 33500
// gives "33.5 kbit/s".
std::string bitRateName(std::uint32_t bitRate) {
  if (bitRate == 0) return "free format";
  if (bitRate % 1000 == 0) return std::to_string(bitRate / 1000) + " kbit/s";
  return formatted("%.1f kbit/s", bitRate / 1000.0);
}

std::string describeStream(const ProbeResult& probe) {
  std::string version = mpegVersionOfRate(probe.format.sampleRate);
  if (!version.empty()) version += " ";
  return version + "layer " + layerName(layerOfFourcc(probe.fourcc)) + ", " +
         std::to_string(probe.format.sampleRate) + " Hz, " + channelsName(probe.format.channels) +
         ", " + bitRateName(probe.bitRate);
}

std::string infoTable(const PluginLibrary& plugin) {
  std::string text = "plug-in " + plugin.path() + "\n";
  text += "row  fourcc  types  reserved  name\n";
  for (const DecoderRow& row : plugin.rows()) {
    char line[64];
    // The temporary string behind c_str() lives until the end of this statement, long enough for
    // the call.
    std::snprintf(line, sizeof(line), "%3d  %s  %u, %u   %-8u  ", row.index,
                  quotedFourcc(row.info->fourcc).c_str(), row.info->typeCode1, row.info->typeCode2,
                  row.info->reserved);
    text += line + row.name + "\n";
  }
  text += std::to_string(plugin.rows().size()) + " decoders, then the all-zero row\n";
  return text;
}

std::string probeLine(const std::string& path, const ProbeResult& probe) {
  return path + ": " + describeStream(probe) + " (" + probe.row->name + ")";
}

// Works byte by byte and copies bytes from 0x80 up unchanged, so multi-byte UTF-8 sequences come
// through whole.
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
        // Without the cast, bytes from 0x80 up would be negative where char is signed and would be
        // taken for control characters.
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

// An unknown version becomes a bare null and not an empty string. The keys stay the same for every
// stream.
std::string probeJson(const std::string& path, const ProbeResult& probe) {
  const std::string version = mpegVersionOfRate(probe.format.sampleRate);
  return "{\"file\": " + jsonString(path) + ", \"fourcc\": " + jsonString(probe.fourcc) +
         ", \"layer\": " + std::to_string(layerOfFourcc(probe.fourcc)) +
         ", \"version\": " + (version.empty() ? "null" : jsonString(version)) +
         ", \"sampleRate\": " + std::to_string(probe.format.sampleRate) +
         ", \"channels\": " + std::to_string(probe.format.channels) +
         ", \"bitsPerSample\": " + std::to_string(probe.format.bitsPerSample) +
         ", \"bytesPerSecond\": " + std::to_string(probe.format.bytesPerSecond) +
         ", \"bitRate\": " + std::to_string(probe.bitRate) +
         ", \"decoder\": " + jsonString(probe.row->name) + "}";
}

std::string probeJsonError(const std::string& path, const std::string& error) {
  return "{\"file\": " + jsonString(path) + ", \"error\": " + jsonString(error) + "}";
}

std::string summaryLine(const Summary& summary) {
  // Avoids dividing by zero for a run too short to measure; the time printed below is not altered.
  const double wall = summary.wallSeconds > 1e-6 ? summary.wallSeconds : 1e-6;
  return "decoded " + summary.input + " (" + summary.stream + ") to " + summary.output + " (" +
         summary.container + "): " + formatted("%.3f", summary.audioSeconds) + " s of audio in " +
         formatted("%.3f", summary.wallSeconds) + " s, " +
         formatted("%.1f", summary.audioSeconds / wall) + "x real time";
}

// lastDraw_ is initialised from start_, and members are initialised in the order of their
// declaration, so the class must declare start_ first.
ProgressLine::ProgressLine(std::ostream& out, bool enabled, std::string label)
    : out_(out),
      enabled_(enabled),
      label_(std::move(label)),
      start_(Clock::now()),
      lastDraw_(start_) {}

void ProgressLine::update(std::int64_t done, std::int64_t total, double audioSeconds) {
  if (!enabled_) return;
  const auto now = Clock::now();
  // Nothing is drawn in the first half second, so a short job shows no progress line at all.
  if (now - start_ < std::chrono::milliseconds(500)) return;
  // Redraws are at least 200 ms apart. A width of 0 means that nothing is on screen, so the first
  // draw does not wait.
  if (drawnWidth_ != 0 && now - lastDraw_ < std::chrono::milliseconds(200)) return;
  lastDraw_ = now;
  const double percent =
      total > 0 ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0;
  std::string line = label_ + ": " + formatted("%.0f%%", percent) + ", " +
                     formatted("%.1f", audioSeconds) + " s of audio";
  std::string padded = line;
  // The carriage return does not erase the old text, so a shorter line is padded over it: 28
  // characters after 30 get two spaces.
  if (padded.size() < drawnWidth_) padded.append(drawnWidth_ - padded.size(), ' ');
  out_ << '\r' << padded << std::flush;
  // Stores the width without the padding, since the spaces have already cleared the rest.
  drawnWidth_ = line.size();
}

// Blanks the line and returns the cursor to its start, so that the next output begins on a clean
// line. Resetting the width makes a second call do nothing.
void ProgressLine::finish() {
  if (!enabled_ || drawnWidth_ == 0) return;
  out_ << '\r' << std::string(drawnWidth_, ' ') << '\r' << std::flush;
  drawnWidth_ = 0;
}

}  // namespace host
