// SPDX-License-Identifier: GPL-2.0-or-later
#include "output/json_report.h"

#include <algorithm>
#include <vector>

#include "output/report.h"
#include "output/text.h"

namespace host {
namespace {

// The texts of a tag as JSON members.
std::string tagTextJson(const TagText& text) {
  // Each member is written with its comma in front, so the caller must already have put one member
  // into the object. The names go in unescaped; only the values pass through jsonString.
  std::string members;
  for (const auto& [name, value] : tagFields(text)) {
    members += std::string(", \"") + name + "\": " + jsonString(value);
  }
  return members;
}

std::string pictureJson(const TagText& text) {
  return std::string(", \"picture\": ") + (text.picture ? "true" : "false");
}

// "replayGain": the gains in dB and the peaks given, and where they come from; null for none.
std::string replayGainJson(const ProbeResult& probe) {
  const std::optional<ReplayGainSource> source = replayGainOf(probe);
  // The member is written even when there is nothing to tell, so a reader finds "replayGain" in
  // each successful probe.
  if (!source) return ", \"replayGain\": null";
  std::string text = ", \"replayGain\": {\"from\": " + jsonString(source->from);
  // `value` is a reference into `source`, which therefore has to outlive this table.
  const struct {
    const char* name;
    const std::optional<double>& value;
    const char* format;  // gains in dB to 0.01, peaks to a millionth
  } members[] = {{"trackGain", source->gain.trackGain, "%.2f"},
                 {"trackPeak", source->gain.trackPeak, "%.6f"},
                 {"albumGain", source->gain.albumGain, "%.2f"},
                 {"albumPeak", source->gain.albumPeak, "%.6f"}};
  for (const auto& m : members) {
    // A value that was not given is left out, not written as null. A track gain of -6.5 becomes
    // "trackGain": -6.50.
    if (m.value) text += std::string(", \"") + m.name + "\": " + formatted(m.format, *m.value);
  }
  return text + "}";
}

}  // namespace
namespace {

// One tag as an object: its type, where it is, what it is made of, and its texts.
std::string tagJson(const Tag& t) {
  // The object is left open here; each return below closes it.
  const std::string type = "{\"type\": " + jsonString(tagKindName(t.kind));
  switch (t.kind) {
    case TagKind::kId3v2:
      return type + ", \"version\": " + jsonString(id3v2VersionName(t)) +
             ", \"offset\": " + std::to_string(t.offset) + ", \"size\": " + std::to_string(t.size) +
             ", \"footer\": " + (t.footer ? "true" : "false") +
             ", \"truncated\": " + (t.truncated ? "true" : "false") + tagTextJson(t.text) +
             pictureJson(t.text) + "}";
    case TagKind::kApe:
      return type + ", \"version\": " + std::to_string(t.apeVersion) +
             ", \"offset\": " + std::to_string(t.offset) + ", \"size\": " + std::to_string(t.size) +
             tagTextJson(t.text) + pictureJson(t.text) + "}";
    // No offset and no picture member for this kind, unlike the two above.
    case TagKind::kId3v1:
      return type + ", \"size\": " + std::to_string(t.size) + tagTextJson(t.text) + "}";
  }
  // Reached only for a kind without a case above: the object then holds just its type.
  return type + "}";
}

// The members for what lies around the stream; none for a bare stream.
std::string surroundingsJson(const ProbeResult& probe) {
  const StreamLayout& layout = probe.layout;
  std::string text;
  if (layout.riff) {
    // The data chunk's offset and size are taken from the same bounds as "streamOffset" and
    // "streamSize" below, so the two pairs agree.
    text += ", \"riff\": {\"formatTag\": " + std::to_string(layout.riff->formatTag) +
            ", \"dataOffset\": " + std::to_string(layout.begin) +
            ", \"dataSize\": " + std::to_string(layout.end - layout.begin) + "}";
  }
  // The tags are turned into text first and then joined, in the order the layout lists them, with
  // a comma before each but the first.
  std::vector<std::string> tags;
  for (const Tag& t : layout.tags) tags.push_back(tagJson(t));
  if (!tags.empty()) {
    text += ", \"tags\": [";
    for (std::size_t i = 0; i < tags.size(); ++i) text += (i == 0 ? "" : ", ") + tags[i];
    text += "]";
  }
  // Written only when something surrounds the stream.
  if (!tags.empty() || layout.riff) {
    text += ", \"streamOffset\": " + std::to_string(layout.begin) +
            ", \"streamSize\": " + std::to_string(layout.end - layout.begin);
  }
  if (probe.infoFrame) {
    const InfoFrame& info = *probe.infoFrame;
    text += ", \"infoFrame\": {\"type\": " + jsonString(infoKindName(info.kind));
    // The two counts are optional in the frame itself; an absent one is omitted so that it can't
    // be mistaken for 0.
    if (info.frames) text += ", \"frames\": " + std::to_string(*info.frames);
    if (info.bytes) text += ", \"bytes\": " + std::to_string(*info.bytes);
    // An average of 0 stands for none and is left out.
    if (probe.averageBitRate != 0) {
      text += ", \"averageBitRate\": " + std::to_string(probe.averageBitRate);
    }
    // Tells only whether there is a table of contents; its entries are not written.
    text += std::string(", \"tableOfContents\": ") + (info.toc.empty() ? "false" : "true");
    // Encoder name, delay and padding are written together or not at all, as the `lame` flag says.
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
  // The one helper whose text has no comma in front: it must come first in the object.
  std::string members = "\"file\": " + jsonString(path);
  if (!isUtf8(path)) {
    members += ", \"fileBytes\": \"";
    // Two hex digits for each byte, with nothing between them. The cast keeps bytes from 0x80 up
    // from becoming negative where char is signed: 0xE9 is to give e9.
    for (const char c : path) members += hexEscape("%02x", static_cast<unsigned char>(c));
    members += "\"";
  }
  return members;
}

std::string damageKindName(DamageKind kind) {
  // These words are part of the JSON output, so changing one changes what its readers see. With no
  // default, a compiler that warns about unhandled enumerators can point out a new kind missing
  // here.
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
  // A value outside the cases above yields an empty "kind".
  return "";
}

std::string chainJson(const ChainSummary& chain, std::uint32_t sampleRate) {
  // Without a walk over the frames nothing is known of length or damage, so the frame counts and
  // the damage list are left out too, and only a null duration is written.
  if (!chain.walked) return ", \"duration\": null";
  // The rate is raised to at least 1 so that a rate of 0 can't divide by zero. 441000 samples at
  // 44100 Hz give 10.000000 seconds. "damaged" merely repeats whether the list after it has
  // entries.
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
    // Only a frame count that disagrees has two numbers to compare; the other kinds go without
    // these members.
    if (e.kind == DamageKind::kFrameCount) {
      text += ", \"expected\": " + std::to_string(e.expected) +
              ", \"found\": " + std::to_string(e.found);
    }
    text += ", \"text\": " + jsonString(describeDamage(e)) + "}";
  }
  return text + "]";
}

}  // namespace

// Joins the helpers' members into one object on a single line. `probe.row` is dereferenced without
// a check, so it must point to a decoder's row.
std::string probeJson(const std::string& path, const ProbeResult& probe,
                      const ChainSummary& chain) {
  // The version is derived from the sample rate, not stored in the probe; when the rate yields
  // none, the member is null.
  const std::string version = mpegVersionOfRate(probe.format.sampleRate);
  return "{" + fileJson(path) + ", \"fourcc\": " + jsonString(probe.fourcc) +
         ", \"layer\": " + std::to_string(layerOfFourcc(probe.fourcc)) +
         ", \"version\": " + (version.empty() ? "null" : jsonString(version)) +
         ", \"sampleRate\": " + std::to_string(probe.format.sampleRate) +
         ", \"channels\": " + std::to_string(probe.format.channels) +
         ", \"channelMode\": " + jsonString(channelModeName(probe.channelMode)) +
         ", \"bitsPerSample\": " + std::to_string(probe.format.bitsPerSample) +
         ", \"bytesPerSecond\": " + std::to_string(probe.format.bytesPerSecond) +
         ", \"bitRate\": " + std::to_string(probe.bitRate) +
         ", \"decoder\": " + jsonString(probe.row->name) + surroundingsJson(probe) +
         replayGainJson(probe) + ", \"picture\": " + (hasPicture(probe) ? "true" : "false") +
         chainJson(chain, probe.format.sampleRate) + "}";
}

// For a file that could not be probed: the same "file" members as a result, so entries can be
// matched by name, and "error" in place of all the rest.
std::string probeJsonError(const std::string& path, const std::string& error) {
  return "{" + fileJson(path) + ", \"error\": " + jsonString(error) + "}";
}

}  // namespace host
