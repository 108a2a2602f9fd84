// SPDX-License-Identifier: GPL-2.0-or-later
// What the host prints as text: the descriptor table, probe results, damage, the closing
// summary with its details, and the tally of a batch; and the names these share with the JSON
// report. Everything from files and command lines passes displayText() (see text.h).
#ifndef MPADEC_HOST_REPORT_H
#define MPADEC_HOST_REPORT_H

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "files/input_file.h"
#include "output/pcm_writer.h"
#include "output/text.h"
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

// "MPEG-1", "MPEG-2" or "MPEG-2.5", from the sample rate; empty for any other rate.
std::string mpegVersionOfRate(std::uint32_t sampleRate);
// "I", "II", "III", or "?".
std::string layerName(int layer);
// "mono", "stereo" or "N channels".
std::string channelsName(std::uint32_t channels);
// "44100 Hz stereo".
std::string describeFormat(const PcmFormat& format);
// A run of one format as a change of format names it: "layer III, 44100 Hz stereo".
std::string describeRun(const ProbeResult& run);
// "stereo", "joint stereo", "dual channel" or "mono".
std::string channelModeName(ChannelMode mode);
// "128 kbit/s", "free format" for 0.
std::string bitRateName(std::uint32_t bitRate);

// "Xing", "Info" or "VBRI".
std::string infoKindName(InfoKind kind);
// "2.4.0".
std::string id3v2VersionName(const Tag& tag);
// The name of a kind of tag: "ID3v2", "APEv2", "ID3v1".
std::string tagKindName(TagKind kind);
// The texts of a tag present, as (name, value) pairs: "title", "artist", "album", "year",
// "track", "genre", "comment".
std::vector<std::pair<const char*, std::string>> tagFields(const TagText& text);

// The ReplayGain a file gives and where from: the first ID3v2 tag that has any, else the APE
// tag, else the LAME tag ("ID3v2", "APEv2", "LAME"); nothing when none has.
struct ReplayGainSource {
  const char* from;
  ReplayGain gain;
};
std::optional<ReplayGainSource> replayGainOf(const ProbeResult& probe);
// Whether a tag of the file holds a picture.
bool hasPicture(const ProbeResult& probe);

// "MPEG-1 layer III, 44100 Hz, joint stereo, 128 kbit/s" (the first frame's channel mode);
// "..., VBR, 100.5 kbit/s average" when an
// information frame tells the average.
std::string describeStream(const ProbeResult& probe);
// What lies around the stream and in front of it, one line each: tags, a RIFF wrapper, the
// information frame, the ReplayGain (replayGainOf). Empty for a bare stream.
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

// The details of a decode for --verbose, from its plan: what surrounds the stream
// (describeSurroundings), its frames (from the header chain: count, bytes, duration), what
// trimming drops and the range asked for.
std::vector<std::string> decodeDetails(const StreamPlan& plan);

// The last line of a batch: "3 files: 2 decoded (1 damaged), 1 failed".
std::string tallyLine(std::size_t files, std::size_t failed, std::size_t damaged);

}  // namespace host

#endif  // MPADEC_HOST_REPORT_H
