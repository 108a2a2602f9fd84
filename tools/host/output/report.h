// SPDX-License-Identifier: GPL-2.0-or-later
// What the host prints: the descriptor table, probe results (text and JSON), the progress
// line, the closing summary with its details, and the tally of a batch. Names and tag texts
// come from files and command lines: everything printed passes displayText() or jsonString(),
// so that no control character or escape sequence reaches a terminal raw.
#ifndef MPADEC_HOST_REPORT_H
#define MPADEC_HOST_REPORT_H

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "files/input_file.h"
#include "session/chain_summary.h"
#include "session/damage.h"
#include "session/plugin_library.h"
#include "session/probe.h"

namespace host {

// How much the host prints besides errors.
enum class Verbosity {
  kQuiet,    // errors only
  kNormal,   // results, summaries and notes
  kVerbose,  // also each file's details: tags, frames, trimming
};

// `text` safe to print on a terminal, escaped where needed: C0 controls and DEL as \n, \r, \t
// or \xNN, C1 controls and the invisible characters that reorder text (bidirectional
// overrides) as \uNNNN, and bytes that are no UTF-8 as \xNN. Anything else stays as it is.
std::string displayText(const std::string& text);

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
// `text` as a JSON string, quotes included: always valid JSON, whatever the bytes. Controls and
// the characters displayText() escapes are \u escapes; a byte that is no UTF-8 is U+FFFD.
std::string jsonString(const std::string& text);
// Whether `text` is UTF-8 throughout.
bool isUtf8(const std::string& text);

struct Summary {
  std::string input;
  std::string output;
  std::string container;  // "WAV" or "raw PCM"
  std::string stream;     // describeStream()
  double audioSeconds = 0;
  double startSeconds = -1;  // where a seek started, or negative
  double wallSeconds = 0;
  bool damaged = false;              // the decode found damage (listed on its own lines)
  std::size_t damagePlaces = 0;      // how many places
  std::vector<std::string> details;  // decodeDetails() and the like (shown when verbose)
};
// "decoded IN (stream) to OUT (container): 3.030 s of audio in 0.012 s, 252.5x real time";
// after a seek "... 3.030 s of audio from 2.000 s in ..."; with damage "...; the output is
// damaged (3 places)".
std::string summaryLine(const Summary& summary);
// What to print for a decoded file at `verbosity`, each line with its newline: nothing when
// quiet, else the summary line followed, when verbose, by the details, indented by two spaces.
// (The damage lines go to standard error on their own, see damageReport.)
std::string summaryText(const Summary& summary, Verbosity verbosity);

// The details of a decode for --verbose: what surrounds the stream (describeSurroundings),
// its frames (from the header chain: count, bytes, duration) and what trimming drops.
struct DecodeFacts {
  std::size_t frames = 0;              // frames found by walking the header chain
  std::int64_t firstFrameOffset = -1;  // file offset of the first, -1 for none
  std::int64_t chainEnd = 0;           // file offset where the last one ends
  std::int64_t decodedSamples = 0;     // samples per channel that the frames decode to
  std::int64_t trimStartSamples = 0;   // dropped at the start by the information frame, gapless
  std::int64_t trimEndSamples = 0;     // dropped at the end (padding)
  bool gapless = true;
  // --start and --end as samples of the trimmed decode; -1 for none.
  std::int64_t rangeStart = -1;
  std::int64_t rangeEnd = -1;
};
std::vector<std::string> decodeDetails(const ProbeResult& probe, const DecodeFacts& facts);
// The facts of a decode of `file`'s stream as probed: walks its header chain. `start` and `end`
// are the range asked for in 100-ns units (kNoTime: none).
DecodeFacts decodeFacts(const ProbeResult& probe, InputFile& file, bool gapless,
                        std::int64_t start = kNoTime, std::int64_t end = kNoTime);

// The last line of a batch: "3 files: 2 decoded (1 damaged), 1 failed".
std::string tallyLine(std::size_t files, std::size_t failed, std::size_t damaged);

// The progress line's text for `label` with `done` of `total` bytes pushed after `elapsed`
// seconds: the percentage, the audio decoded, the time taken and the time left, shortened to
// fit `columns` (the name in the label loses its middle first).
std::string progressText(const std::string& label, std::int64_t done, std::int64_t total,
                         double audioSeconds, double elapsed, std::size_t columns);
// Columns of the terminal on standard error (COLUMNS, else 80, when the system cannot tell).
std::size_t terminalColumns();

// The progress line on a terminal: shown once decoding has taken half a second, however fast
// it goes, redrawn at most five times a second to the terminal's width, erased by finish().
// Does nothing when not enabled. `columns` 0 asks the terminal at each redraw.
class ProgressLine {
 public:
  ProgressLine(std::ostream& out, bool enabled, std::string label, std::size_t columns = 0);
  void update(std::int64_t done, std::int64_t total, double audioSeconds);
  void finish();

 private:
  using Clock = std::chrono::steady_clock;
  std::ostream& out_;
  bool enabled_;
  std::string label_;
  std::size_t columns_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  std::size_t drawnWidth_ = 0;
};

}  // namespace host

#endif  // MPADEC_HOST_REPORT_H
