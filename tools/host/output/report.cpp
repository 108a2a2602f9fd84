// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/report.h"

#include <algorithm>
#include <cstdio>

#include "files/frame_chain.h"
#include "files/pcm_units.h"

namespace host {
namespace {

// Builds the host's printed text out of probe results, stream plans, damage events and decode
// summaries. Small naming functions return one word or phrase each; describeStream() and
// describeSurroundings() join these, and probeLine() and decodeDetails() build their reports on
// top. Damage takes its own path: describeDamage() phrases one event, damageLines() limits the
// list, and damageReport() and probeLine() add their prefixes. The functions return their text
// instead of printing it and share no state, so they can be called in any order.
std::string quotedFourcc(const char fourcc[4]) { return "\"" + printableFourcc(fourcc) + "\""; }

// Returns string literals, so ReplayGainSource can hold the pointer without owning it.
// describeSurroundings() looks at the first letter of this name, so a new name starting with 'L'
// would change its ReplayGain line.
const char* tagKindSource(TagKind kind) {
  switch (kind) {
    case TagKind::kId3v2:
      return "ID3v2";
    case TagKind::kApe:
      return "APEv2";
    case TagKind::kId3v1:
      return "ID3v1";
  }
  return "";
}

// ", title \"Hi\", year \"2001\"": the texts quoted and escaped as JSON strings are.
std::string tagTextLine(const TagText& text) {
  // Each piece brings its own leading ", ", so the result can be put straight behind a finished
  // phrase and is empty for a tag without texts or picture.
  std::string line;
  for (const auto& [name, value] : tagFields(text))
    line += std::string(", ") + name + " " + jsonString(value);
  if (text.picture) line += ", with a picture";
  return line;
}

// One tag: where it is, what it is made of, and its texts.
std::string tagLine(const Tag& t) {
  switch (t.kind) {
    case TagKind::kId3v2: {
      // Only this kind can stand at either end of the file, so only here is a byte offset printed;
      // the other two kinds are at the end by definition.
      std::string line =
          "ID3v" + id3v2VersionName(t) + " tag " +
          (t.appended ? "at the end, " : "at byte " + std::to_string(t.offset) + ", ") +
          std::to_string(t.size) + " bytes";
      if (t.footer) line += " with footer";
      if (t.truncated) line += ", cut short by the end of the file";
      return line + tagTextLine(t.text);
    }
    case TagKind::kApe:
      return "APEv2 tag at the end, " + std::to_string(t.size) + " bytes" +
             (t.header ? " with header" : "") + tagTextLine(t.text);
    case TagKind::kId3v1:
      return "ID3v1 tag at the end" + tagTextLine(t.text);
  }
  return "";
}

// "track -6.50 dB, peak 0.988123; album -7.10 dB".
std::string replayGainText(const ReplayGain& gain) {
  std::string text;
  // Appends to the captured `text`, and its separator depends on what is already there: with album
  // values alone the result starts with "album", without a "; " in front. A part with neither
  // value leaves no trace.
  const auto part = [&](const char* what, const std::optional<double>& level,
                        const std::optional<double>& peak) {
    if (!level && !peak) return;
    text += std::string(text.empty() ? "" : "; ") + what;
    if (level) text += formatted(" %+.2f dB", *level);
    // The comma belongs between level and peak, so a peak alone reads "track peak 0.988123".
    if (peak) text += std::string(level ? "," : "") + formatted(" peak %.6f", *peak);
  };
  part("track", gain.trackGain, gain.trackPeak);
  part("album", gain.albumGain, gain.albumPeak);
  return text;
}

}  // namespace

// The rate alone is enough because the three versions share no sample rate: each lower version
// halves the rates, as in 44100, 22050 and 11025. The empty result lets describeStream() leave the
// version out.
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

std::string describeFormat(const PcmFormat& format) {
  return std::to_string(format.sampleRate) + " Hz " + channelsName(format.channels);
}

std::string describeRun(const ProbeResult& run) {
  // kBitsPerSample only completes the PcmFormat; describeFormat() prints the rate and the channels
  // and ignores it.
  return "layer " + layerName(layerOfFourcc(run.fourcc)) + ", " +
         describeFormat(PcmFormat{run.format.sampleRate, run.format.channels, kBitsPerSample});
}

std::string channelModeName(ChannelMode mode) {
  // Without a default label, a compiler can warn when a new enumerator is not handled. The return
  // behind the switch serves values outside the enumeration.
  switch (mode) {
    case ChannelMode::kStereo:
      return "stereo";
    case ChannelMode::kJointStereo:
      return "joint stereo";
    case ChannelMode::kDualChannel:
      return "dual channel";
    case ChannelMode::kMono:
      return "mono";
  }
  return "";
}

std::string bitRateName(std::uint32_t bitRate) {
  // Zero has to be caught first, since it is also a multiple of 1000 and would come out as "0
  // kbit/s". Whole thousands print without decimals: 128000 gives "128 kbit/s", 100500 gives
  // "100.5 kbit/s".
  if (bitRate == 0) return "free format";
  if (bitRate % 1000 == 0) return std::to_string(bitRate / 1000) + " kbit/s";
  return formatted("%.1f kbit/s", bitRate / 1000.0);
}

std::string describeStream(const ProbeResult& probe) {
  // The version carries its own trailing space, so an unknown rate leaves the text starting with
  // "layer" and no stray blank.
  std::string version = mpegVersionOfRate(probe.format.sampleRate);
  if (!version.empty()) version += " ";
  // A nonzero average decides that the stream is called VBR, and then the probe's bitRate is not
  // shown at all.
  const std::string bitRate = probe.averageBitRate != 0
                                  ? "VBR, " + bitRateName(probe.averageBitRate) + " average"
                                  : bitRateName(probe.bitRate);
  return version + "layer " + layerName(layerOfFourcc(probe.fourcc)) + ", " +
         std::to_string(probe.format.sampleRate) + " Hz, " + channelModeName(probe.channelMode) +
         ", " + bitRate;
}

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

std::vector<std::pair<const char*, std::string>> tagFields(const TagText& text) {
  std::vector<std::pair<const char*, std::string>> fields;
  // The array order is the order of the output, for each caller. It holds pointers into `text`, so
  // only the values that are not empty get copied; the names are literals and outlive `text`.
  const std::pair<const char*, const std::string*> all[] = {
      {"title", &text.title},    {"artist", &text.artist}, {"album", &text.album},
      {"year", &text.year},      {"track", &text.track},   {"genre", &text.genre},
      {"comment", &text.comment}};
  for (const auto& [name, value] : all) {
    if (!value->empty()) fields.emplace_back(name, *value);
  }
  return fields;
}

std::optional<ReplayGainSource> replayGainOf(const ProbeResult& probe) {
  // The first tag in layout order that gives any gain wins, so precedence rests on the order of
  // layout.tags. Sources are not merged: a tag with only a track gain hides an album gain in the
  // LAME data.
  for (const Tag& tag : probe.layout.tags) {
    if (tag.text.replayGain.given())
      return ReplayGainSource{tagKindSource(tag.kind), tag.text.replayGain};
  }
  if (probe.infoFrame && probe.infoFrame->replayGain.given()) {
    return ReplayGainSource{"LAME", probe.infoFrame->replayGain};
  }
  return std::nullopt;
}

bool hasPicture(const ProbeResult& probe) {
  for (const Tag& tag : probe.layout.tags) {
    if (tag.text.picture) return true;
  }
  return false;
}

std::string id3v2VersionName(const Tag& tag) {
  return "2." + std::to_string(tag.majorVersion) + "." + std::to_string(tag.revision);
}

std::string tagKindName(TagKind kind) { return tagKindSource(kind); }

std::vector<std::string> describeSurroundings(const ProbeResult& probe) {
  std::vector<std::string> lines;
  const StreamLayout& layout = probe.layout;
  if (layout.riff) {
    // "0x", four digits and the terminator take seven bytes; snprintf keeps anything longer inside
    // the buffer.
    char tag[8];
    std::snprintf(tag, sizeof(tag), "0x%04X", layout.riff->formatTag);
    lines.push_back(std::string("RIFF/WAVE file, format tag ") + tag +
                    ": the stream is its data chunk, bytes " + std::to_string(layout.begin) +
                    " to " + std::to_string(layout.end));
  }
  for (const Tag& t : layout.tags) lines.push_back(tagLine(t));
  if (probe.infoFrame) {
    const InfoFrame& info = *probe.infoFrame;
    std::string line = infoKindName(info.kind) + " frame";
    // The duration is printed only together with a frame count; without one the line goes straight
    // on to the table of contents and the encoder.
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
  if (const std::optional<ReplayGainSource> gain = replayGainOf(probe)) {
    // Only "LAME" starts with 'L', which gives "ReplayGain (LAME tag)" but "ReplayGain (APEv2)", a
    // name that needs no further word.
    lines.push_back(std::string("ReplayGain (") + gain->from +
                    (gain->from[0] == 'L' ? " tag" : "") + "): " + replayGainText(gain->gain));
  }
  return lines;
}

std::string timeText(double seconds) {
  std::string text = formatted("%.3f s", seconds);
  if (seconds < 60) return text;
  // Rounding once to whole milliseconds and taking each clock field from that number lets a carry
  // run through: 119.9996 becomes 120000 and prints 0:02:00.000, in step with the "120.000 s" in
  // front. Adding 0.5 rounds correctly because the value is at least 60 here.
  const auto millis = static_cast<std::int64_t>(seconds * 1000 + 0.5);
  char clock[48];
  // Hours are not reduced by a modulo, so long times keep counting: 100 hours print as
  // 100:00:00.000.
  std::snprintf(clock, sizeof(clock), " (%lld:%02lld:%02lld.%03lld)",
                static_cast<long long>(millis / 3600000),
                static_cast<long long>(millis / 60000 % 60),
                static_cast<long long>(millis / 1000 % 60), static_cast<long long>(millis % 1000));
  return text + clock;
}

namespace {

std::string placeText(const DamageEvent& e) {
  // The limit is half of the last digit that timeText() prints; a span shorter than that is shown
  // as one time. An end before the start also lands here.
  if (e.toSeconds - e.fromSeconds < 0.0005) return "at " + timeText(e.fromSeconds);
  return "between " + timeText(e.fromSeconds) + " and " + timeText(e.toSeconds);
}

std::string pcmAmount(const DamageEvent& e) {
  // Whole frames are preferred as the unit; the sample count is the fallback when `frames` is
  // zero. The seconds are printed in both cases.
  const std::string count =
      e.frames > 0 ? std::to_string(e.frames) + (e.frames == 1 ? " frame" : " frames")
                   : std::to_string(e.samples) + (e.samples == 1 ? " sample" : " samples");
  return count + " (" + formatted("%.3f s", e.pcmSeconds) + ")";
}

}  // namespace

std::string describeDamage(const DamageEvent& e) {
  // Built ahead of the switch for the kinds that have a byte position. The PCM kinds call
  // placeText() on their own to leave the byte out, and the frame count and overflow findings
  // concern no single place.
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
      // Only a stream with fewer frames than announced hints at truncation; a surplus is reported
      // as two bare numbers.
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
  // Seven events give five phrases and "and 2 more damaged places"; six give "and 1 more damaged
  // place". The result therefore never exceeds kDamageLinesShown + 1 lines.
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
    // The path is repeated on each line so that a line still names its file when the output of
    // several files is mixed.
    text += "mpadec-host: " + displayText(path) + ": damage: " + line + "\n";
  }
  return text;
}

std::string infoTable(const PluginLibrary& plugin) {
  std::string text = "plug-in " + displayText(plugin.path()) + "\n";
  text += "row  fourcc  types  reserved  name\n";
  for (const DecoderRow& row : plugin.rows()) {
    char line[64];
    // The temporary from quotedFourcc() lives until the end of this statement, so its c_str()
    // stays valid during the call. The name is added outside the fixed buffer because its length
    // is open.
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
  // Number and possessive have to agree, so both are chosen together. A Layer III frame can take
  // main data from frames before it, which is why the first frames of a cut stream may be
  // undecodable without being damaged.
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
    // The divisor is at least 1, so a zero sample rate cannot divide by zero. The samples are
    // those left after trimming and the requested range: 441000 at 44100 Hz give "10.000 s".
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

std::string summaryLine(const Summary& summary) {
  // The floor of a microsecond protects only the speed division; the time printed further on is
  // the measured one.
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
    // Details may already hold texts quoted by jsonString(). Passing them through displayText()
    // does not escape them twice, because it leaves backslashes and quotes alone.
    for (const std::string& line : summary.details) text += "  " + displayText(line) + "\n";
  }
  return text;
}

std::vector<std::string> decodeDetails(const StreamPlan& plan) {
  const ProbeResult& probe = plan.probe;
  const FrameChain& chain = plan.chain;
  std::vector<std::string> lines = describeSurroundings(probe);
  // Used only as a divisor, so 1 stands in for a missing rate.
  const double rate = probe.format.sampleRate != 0 ? probe.format.sampleRate : 1;
  if (chain.frames.empty()) {
    lines.push_back("frames: the header chain could not be walked");
  } else {
    const std::int64_t sampleBytes = pcmFrameBytes(probe.format.channels);
    // Counts the whole chain before trimming, unlike probeLine(), whose samples are what remains.
    // With 4 bytes per sample over all channels, 4608 bytes are 1152 samples; a size of zero gives
    // 0 instead of a division by zero.
    const std::int64_t decodedSamples = sampleBytes > 0 ? chain.pcmBytes / sampleBytes : 0;
    lines.push_back("frames: " + std::to_string(chain.frames.size()) + " from byte " +
                    std::to_string(chain.frames.front().offset) + " to " +
                    std::to_string(chain.endOf(chain.frames.size() - 1)) + ", " +
                    std::to_string(decodedSamples) + " samples (" +
                    formatted("%.3f s", static_cast<double>(decodedSamples) / rate) + ")");
  }
  std::string trim = "trimmed: " + std::to_string(plan.whole.startSamples) +
                     " samples at the start, " + std::to_string(plan.whole.endSamples) +
                     " at the end";
  // Names the source of the two numbers: a LAME tag, where the gapless setting decides the
  // wording, or an information frame without one. With no information frame the numbers stand
  // alone.
  if (probe.infoFrame && probe.infoFrame->lame) {
    trim += plan.request.gapless ? " (information frame, encoder delay and padding)"
                                 : " (information frame; --no-gapless keeps delay and padding)";
  } else if (probe.infoFrame) {
    trim += " (the information frame; no LAME tag)";
  }
  lines.push_back(trim);
  // The range as samples of the trimmed decode; -1 for none.
  const std::int64_t rangeStart = plan.seeking ? plan.startSample : -1;
  const std::int64_t rangeEnd = plan.ending ? plan.endSample : -1;
  // Either bound is enough for the line. A missing start reads as sample 0 and a missing end as
  // "to the end".
  if (rangeStart >= 0 || rangeEnd >= 0) {
    lines.push_back(
        "range: from sample " + std::to_string(std::max<std::int64_t>(rangeStart, 0)) +
        (rangeEnd >= 0 ? " to " + std::to_string(rangeEnd) : std::string(" to the end")) +
        " of the trimmed decode");
  }
  return lines;
}

std::string tallyLine(std::size_t files, std::size_t failed, std::size_t damaged) {
  // `failed` must not exceed `files`, or the unsigned subtraction wraps. Damaged files still count
  // as decoded, so they are shown inside that number and not subtracted.
  const std::size_t decoded = files - failed;
  return std::to_string(files) + (files == 1 ? " file: " : " files: ") + std::to_string(decoded) +
         " decoded" + (damaged != 0 ? " (" + std::to_string(damaged) + " damaged)" : "") + ", " +
         std::to_string(failed) + " failed";
}

}  // namespace host
