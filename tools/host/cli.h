// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of mpadec-host: parsing, and running a parsed command.
#ifndef MPADEC_HOST_CLI_H
#define MPADEC_HOST_CLI_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "plugin/records.h"
#include "session/pipeline.h"

namespace host {

enum class Command { kHelp, kVersion, kInfo, kProbe, kDecode };

struct CommandLine {
  Command command = Command::kHelp;
  std::string pluginPath;          // empty: the plug-in beside the program
  std::vector<std::string> files;  // probe: one or more; decode: exactly one
  bool json = false;
  std::string output;
  bool raw = false;
  std::size_t chunkSize = 4096;
  TimeStamps timeStamps = TimeStamps::kMedia;
  std::string logPath;
  bool gapless = true;               // trim encoder delay and padding (LAME tag)
  std::int64_t startTime = kNoTime;  // --start, in 100-ns units
  std::int64_t endTime = kNoTime;    // --end, or --start plus --length, in 100-ns units
  std::size_t jobs = 1;              // -j: decoder instances working in parallel
};

// Largest chunk the host pushes at once.
constexpr std::size_t kMaxChunkSize = 16 * 1024 * 1024;

// Parses the arguments that follow the program name. Throws UsageError.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The usage text.
std::string usageText();
// "mpadec-host VERSION", with its newline.
std::string versionText();

// Runs the program: results on `out`, errors (one line each) and the progress line on `err`.
// `interactive` tells whether `err` is a terminal. Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool interactive);

}  // namespace host

#endif  // MPADEC_HOST_CLI_H
