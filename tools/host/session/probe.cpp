// SPDX-License-Identifier: GPL-2.0-or-later
#include "session/probe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "files/header_run.h"
#include "host_error.h"

namespace host {
namespace {

constexpr std::int32_t kDetect = MPADEC_PROBE_DETECT;
constexpr std::int32_t kRelease = MPADEC_PROBE_RELEASE;

// Hands the accumulator back to the plug-in however probing ends.
class ProbeContextGuard {
 public:
  explicit ProbeContextGuard(DetectFormatFn detect) : detect_(detect) {
    context_.state = kDetect;
    context_.accumulator = nullptr;
  }
  ~ProbeContextGuard() {
    context_.state = kRelease;
    detect_(nullptr, &context_, nullptr, nullptr, 0);
  }
  ProbeContextGuard(const ProbeContextGuard&) = delete;
  ProbeContextGuard& operator=(const ProbeContextGuard&) = delete;

  ProbeContext* get() { return &context_; }

 private:
  DetectFormatFn detect_;
  ProbeContext context_{};
};

std::optional<InfoFrame> findInfoFrame(InputFile& file, const StreamLayout& layout,
                                       const AudioFormat& format) {
  const std::int64_t left = layout.end - layout.begin;
  std::vector<std::uint8_t> head(
      static_cast<std::size_t>(std::min<std::int64_t>(left, kInfoFrameReadSize)));
  file.seek(layout.begin);
  head.resize(file.read(head.data(), head.size()));
  std::optional<InfoFrame> info = parseInfoFrame(head.data(), head.size());
  // It must be a frame of the stream that detection found, not bytes that only look like one.
  if (info &&
      (info->header.sampleRate != format.sampleRate || info->header.channels != format.channels)) {
    info.reset();
  }
  return info;
}

}  // namespace

std::string printableFourcc(const char fourcc[4]) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    const char c = fourcc[i];
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

std::int64_t streamEnd(const ProbeResult& probe, const InputFile& file) {
  return probe.layout.end < 0 || probe.layout.end > file.size() ? file.size() : probe.layout.end;
}

int layerOfFourcc(const std::string& fourcc) {
  if (fourcc == "MP1A") return 1;
  if (fourcc == "MP2A") return 2;
  if (fourcc == "MP3 ") return 3;
  return 0;
}

namespace {

// Feeds bytes [begin, end) of `file` to detection until it reports a format.
std::optional<ProbeResult> detectFrom(const PluginLibrary& plugin, InputFile& file,
                                      const StreamLayout& layout, std::int64_t begin,
                                      std::size_t chunkSize, std::int64_t& bytesRead) {
  const DetectFormatFn detect = plugin.rows().front().info->detectFormat;
  ProbeContextGuard context(detect);
  ChunkReader reader(file, chunkSize, begin, layout.end);
  Chunk chunk;
  while (reader.position() < kProbeLimit && reader.next(chunk)) {
    bytesRead = reader.position();
    InputSample sample{};
    sample.timeStamp = kNoTime;
    sample.data = chunk.bytes.data();
    sample.dataSize = static_cast<std::uint32_t>(chunk.bytes.size());
    sample.dataOffset = 0;

    AudioFormat format{};
    format.sampleRate = 0;
    std::uint32_t bitRate = 0;
    std::memset(context.get()->fourcc, 0, sizeof(context.get()->fourcc));
    detect(&sample, context.get(), &format, &bitRate, 0);
    if (format.sampleRate == 0) continue;

    ProbeResult result;
    result.format = format;
    result.bitRate = bitRate;
    result.fourcc.assign(context.get()->fourcc, sizeof(context.get()->fourcc));
    result.row = plugin.findRow(context.get()->fourcc);
    result.layout = layout;
    result.layout.begin = begin;
    if (result.row == nullptr) {
      throw fileError(file.path(), "detection reported the FourCC \"" +
                                       printableFourcc(context.get()->fourcc) +
                                       "\", which no decoder of the plug-in announces");
    }
    return result;
  }
  return std::nullopt;
}

// The run of frame headers that confirms a detected format, searched from its stream's start:
// of its layer and sample rate, and with its channels and bit rate (a header in front of the
// audio can share the layer and sample rate and still describe no frame of the stream).
std::optional<HeaderRun> confirmingRun(InputFile& file, const ProbeResult& result) {
  std::optional<HeaderRun> run =
      findHeaderRun(file, result.layout.begin, streamEnd(result, file), kProbeLimit,
                    layerOfFourcc(result.fourcc), result.format.sampleRate);
  if (run && (run->first.channels != result.format.channels ||
              (!run->first.freeFormat && run->first.bitRate != result.bitRate))) {
    run.reset();
  }
  return run;
}

}  // namespace

ProbeResult probeStream(const PluginLibrary& plugin, InputFile& file, std::size_t chunkSize) {
  if (plugin.rows().empty()) throw fileError(plugin.path(), "the plug-in announces no decoder");

  const StreamLayout layout = readStreamLayout(file);
  std::int64_t bytesRead = 0;
  std::optional<ProbeResult> result =
      detectFrom(plugin, file, layout, layout.begin, chunkSize, bytesRead);
  std::optional<HeaderRun> run;
  if (result) run = confirmingRun(file, *result);
  // Detection tries only the first sync position of what it is fed, so anything in front of
  // the audio that holds one (junk, a 0xFF run, a stray header) makes it find nothing or a
  // wrong format. Then detection runs again from each run of frame headers of any format in
  // turn, within kProbeLimit bytes of the stream, and the stream starts at the first run
  // whose format detection reports and a run confirms.
  const bool found = result.has_value();
  if (!run) result.reset();
  std::int64_t from = layout.begin;
  for (int attempt = 0; !run && attempt < kProbeAttempts; ++attempt) {
    const std::int64_t searched = from - layout.begin;
    if (searched >= kProbeLimit) break;
    const std::optional<HeaderRun> any =
        findHeaderRun(file, from, layout.end, kProbeLimit - searched, 0, 0);
    if (!any) break;
    std::int64_t ignored = 0;
    result = detectFrom(plugin, file, layout, any->offset, chunkSize, ignored);
    if (result) run = confirmingRun(file, *result);
    if (!run) result.reset();
    from = any->offset + 1;
  }
  if (!run && found) {
    throw fileError(file.path(),
                    "no MPEG audio found: no run of frame headers that agree with each other");
  }
  if (result) {
    result->channelMode = run->first.mode;
    // The information frame is the stream's first frame, wherever that begins: junk in front
    // of it (bytes an editor or a download left) is no part of the stream, and pushing it
    // could only add false frames to the audio.
    StreamLayout first = result->layout;
    first.begin = run->offset;
    result->infoFrame = findInfoFrame(file, first, result->format);
    if (result->infoFrame) result->layout.begin = run->offset;
    if (result->infoFrame && isVariableBitRate(*result->infoFrame)) {
      result->averageBitRate =
          averageBitRate(*result->infoFrame, streamEnd(*result, file) - result->layout.begin);
    }
    return *result;
  }
  if (file.size() == 0) throw fileError(file.path(), "no MPEG audio found: the file is empty");
  for (const Tag& tag : layout.tags) {
    // (A stream's size is known only once it has ended.)
    if (tag.kind != TagKind::kId3v2) continue;
    if (tag.truncated ||
        (file.streaming() && file.ended() && tag.offset + tag.size > file.size())) {
      throw fileError(file.path(), "no MPEG audio found: the ID3v2 tag at byte " +
                                       std::to_string(tag.offset) +
                                       " claims to reach beyond the end of the file");
    }
  }
  const std::int64_t streamSize = (layout.end < 0 ? file.size() : layout.end) - layout.begin;
  if (bytesRead >= kProbeLimit && bytesRead < streamSize) {
    throw fileError(file.path(),
                    "no MPEG audio found in the first " + std::to_string(bytesRead) + " bytes");
  }
  throw fileError(file.path(), "no MPEG audio found");
}

ProbeResult probeRunAt(const PluginLibrary& plugin, InputFile& file, const StreamLayout& layout,
                       std::int64_t offset) {
  std::int64_t ignored = 0;
  std::optional<ProbeResult> result =
      detectFrom(plugin, file, layout, offset, kProbeChunkSize, ignored);
  const std::optional<HeaderRun> run =
      result ? confirmingRun(file, *result) : std::optional<HeaderRun>();
  if (!run || run->offset != offset) {
    throw fileError(file.path(), "the stream of another format at byte " + std::to_string(offset) +
                                     " is not one that detection confirms");
  }
  result->channelMode = run->first.mode;
  result->infoFrame = findInfoFrame(file, result->layout, result->format);
  if (result->infoFrame && isVariableBitRate(*result->infoFrame)) {
    result->averageBitRate =
        averageBitRate(*result->infoFrame, streamEnd(*result, file) - result->layout.begin);
  }
  return *result;
}

}  // namespace host
