// SPDX-License-Identifier: GPL-2.0-or-later
// What the host prints: the descriptor table, probe results (text and JSON), the progress
// line and the closing summary.
#ifndef MPADEC_HOST_REPORT_H
#define MPADEC_HOST_REPORT_H

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "session/chain_summary.h"
#include "session/damage.h"
#include "session/plugin_library.h"
#include "session/probe.h"

namespace host {

// "MPEG-1", "MPEG-2" or "MPEG-2.5", from the sample rate; empty for any other rate.
std::string mpegVersionOfRate(std::uint32_t sampleRate);
// "I", "II", "III", or "?".
std::string layerName(int layer);
// "mono", "stereo" or "N channels".
std::string channelsName(std::uint32_t channels);
// "128 kbit/s", "free format" for 0.
std::string bitRateName(std::uint32_t bitRate);

// "MPEG-1 layer III, 44100 Hz, stereo, 128 kbit/s"; "..., VBR, 100.5 kbit/s average" when an
// information frame tells the average.
std::string describeStream(const ProbeResult& probe);
// What lies around the stream and in front of it, one line each: tags, a RIFF wrapper, the
// information frame. Empty for a bare stream.
std::vector<std::string> describeSurroundings(const ProbeResult& probe);

// "15.000 s"; from a minute on also as h:mm:ss.mmm: "75.250 s (0:01:15.250)".
std::string timeText(double seconds);

// One damage finding as a phrase: "at 4.075 s (byte 70124): 500 bytes that are no frame of the
// stream skipped".
std::string describeDamage(const DamageEvent& event);
// Damage findings shown one a line: the first kDamageLinesShown as describeDamage() phrases,
// then one line that counts the rest.
constexpr std::size_t kDamageLinesShown = 5;
std::vector<std::string> damageLines(const std::vector<DamageEvent>& events);
// The lines that a decode prints on stderr for its damage: "mpadec-host: FILE: damage ...",
// each with its newline; empty without damage.
std::string damageReport(const std::string& path, const std::vector<DamageEvent>& events);

// The descriptor table, one row a line.
std::string infoTable(const PluginLibrary& plugin);

// "FILE: MPEG-1 layer III, 44100 Hz, stereo, 128 kbit/s (MP3 File Decoder)", followed by the
// describeSurroundings() lines, the duration and the damage that the chain shows, each indented
// by two spaces (no newline at the end).
std::string probeLine(const std::string& path, const ProbeResult& probe, const ChainSummary& chain);
// One JSON object for a probed file, and one for a file that could not be probed.
std::string probeJson(const std::string& path, const ProbeResult& probe, const ChainSummary& chain);
std::string probeJsonError(const std::string& path, const std::string& error);
// `text` as a JSON string, quotes included.
std::string jsonString(const std::string& text);

struct Summary {
  std::string input;
  std::string output;
  std::string container;  // "WAV" or "raw PCM"
  std::string stream;     // describeStream()
  double audioSeconds = 0;
  double startSeconds = -1;  // where a seek started, or negative
  double wallSeconds = 0;
  bool damaged = false;  // the decode found damage (listed on its own lines)
  std::size_t damagePlaces = 0;
};
// "decoded IN (stream) to OUT (container): 3.030 s of audio in 0.012 s, 252.5x real time";
// after a seek "... 3.030 s of audio from 2.000 s in ..."; with damage "...; the output is
// damaged (3 places)".
std::string summaryLine(const Summary& summary);

// The progress line on a terminal: shown once decoding has taken half a second, redrawn at
// most five times a second, erased by finish(). Does nothing when not enabled.
class ProgressLine {
 public:
  ProgressLine(std::ostream& out, bool enabled, std::string label);
  void update(std::int64_t done, std::int64_t total, double audioSeconds);
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& out_;
  bool enabled_;
  std::string label_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  std::size_t drawnWidth_ = 0;
};

}  // namespace host

#endif  // MPADEC_HOST_REPORT_H
