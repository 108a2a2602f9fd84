// SPDX-License-Identifier: GPL-2.0-or-later
// Probing a file through the plug-in's format detection: feed it chunk by chunk with one
// ProbeContext until a format is reported, then release the context.
#ifndef MPADEC_HOST_PROBE_H
#define MPADEC_HOST_PROBE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "files/container.h"
#include "files/frame_header.h"
#include "files/info_frame.h"
#include "files/input_file.h"
#include "files/plugin_values.h"
#include "session/plugin_library.h"

namespace host {

// Bytes of a file fed to detection before the host gives up on finding MPEG audio.
constexpr std::int64_t kProbeLimit = 1024 * 1024;
// Bytes fed to detection at once. Detection drops a chunk's bytes when they hold no whole sync
// word, a last 0xFF included, so tiny chunks could miss every frame header: probing does not
// follow the decoding chunk size.
constexpr std::size_t kProbeChunkSize = 4096;
// Runs of frame headers in front of the audio tried as its start before the host gives up:
// random bytes hold a run of three headers far more rarely than once in 1 MiB.
constexpr int kProbeAttempts = 16;

struct ProbeResult {
  AudioFormat format{};       // as detection reported it
  std::uint32_t bitRate = 0;  // bits per second; 0 when libmad could not tell (free format)
  ChannelMode channelMode = ChannelMode::kStereo;  // of the first frame
  std::string fourcc;                              // "MP1A", "MP2A" or "MP3 "
  const DecoderRow* row = nullptr;                 // the row announcing that FourCC
  StreamLayout layout;  // where the stream lies in the file; the whole file by default
  std::optional<InfoFrame> infoFrame;  // the information frame at the stream's start
  std::uint32_t averageBitRate = 0;    // from a variable-bit-rate information frame; else 0
};

// Bytes read at the stream's start to look for an information frame: the largest layer III
// frame (MPEG-1, 320 kbit/s, 32 kHz) has 1441.
constexpr std::size_t kInfoFrameReadSize = 1441;

// The stream's end offset in the file (the layout's end, or the file's size).
std::int64_t streamEnd(const ProbeResult& probe, const InputFile& file);

// Finds the stream in `file` (skipping tags and wrappers), probes it with the detection entry
// point of the plug-in's first row, confirms the format by a run of frame headers (see
// header_run.h) and looks for an information frame. When detection reports nothing, or a
// format that no such run confirms, detection runs again from each run of any format in turn
// (at most kProbeAttempts), and the stream then starts at the first one confirmed. Throws HostError
// naming the file when no MPEG audio is found within kProbeLimit bytes of the stream, or when no
// row announces the detected FourCC.
ProbeResult probeStream(const PluginLibrary& plugin, InputFile& file,
                        std::size_t chunkSize = kProbeChunkSize);

// The stream of another format that begins at `offset` of `file`, inside `layout` (a run of
// frames that ended the stream before it, see FrameChain::formatChange): detected there by the
// plug-in's first row, confirmed by a run of frame headers at `offset`, with its information
// frame if it starts with one. Throws HostError naming the file when detection reports nothing
// there, or a format that no run at `offset` confirms.
ProbeResult probeRunAt(const PluginLibrary& plugin, InputFile& file, const StreamLayout& layout,
                       std::int64_t offset);

// 1, 2 or 3 for the layer FourCCs; 0 for anything else.
int layerOfFourcc(const std::string& fourcc);
// A FourCC as text, each byte outside printable ASCII as '?'.
std::string printableFourcc(const char fourcc[4]);

}  // namespace host

#endif  // MPADEC_HOST_PROBE_H
