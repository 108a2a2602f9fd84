// SPDX-License-Identifier: GPL-2.0-or-later
// What the command line asks for, once parsed: the command and its options.
#ifndef MPADEC_HOST_OPTIONS_H
#define MPADEC_HOST_OPTIONS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/plugin_values.h"
#include "output/pcm_writer.h"
#include "output/report.h"
#include "session/pipeline.h"

namespace host {

enum class Command { kHelp, kVersion, kInfo, kProbe, kDecode };

struct CommandLine {
  Command command = Command::kHelp;
  std::string helpText;            // kHelp: the help of the program or of the command asked
  std::string pluginPath;          // empty: the plug-in beside the program
  std::vector<std::string> files;  // probe and decode: one or more; "-" is standard input
  bool json = false;
  Verbosity verbosity = Verbosity::kNormal;  // -q, -v
  std::string output;     // decode of one file: the output, "-" for standard output
  std::string outputDir;  // decode of several files: OUTDIR/NAME.wav (or .raw) for each
  // Decoder instances at work at once: for several files, the workers that decode them and,
  // with no file left to start, segments of those still running (0: as many as the machine
  // has cores); for one file, segments of it decoded in parallel (0: one).
  std::size_t jobs = 0;
  OutputFormat format = OutputFormat::kWav;  // --raw: kRaw
  std::size_t chunkSize = 4096;
  TimeStamps timeStamps = TimeStamps::kMedia;
  std::string logPath;
  bool gapless = true;               // trim encoder delay and padding (LAME tag)
  std::int64_t startTime = kNoTime;  // --start, in 100-ns units
  std::int64_t endTime = kNoTime;    // --end, in 100-ns units
  std::int64_t length = kNoTime;     // --length, in 100-ns units
  bool strict = false;               // damage fails the decode
  // A change of format inside a stream is not converted to the first one's: a WAV output
  // refuses it, raw PCM holds each run as decoded.
  bool noConvert = false;
};

// Largest chunk the host pushes at once.
constexpr std::size_t kMaxChunkSize = 16 * 1024 * 1024;

}  // namespace host

#endif  // MPADEC_HOST_OPTIONS_H
