// SPDX-License-Identifier: GPL-2.0-or-later
// The three commands of mpadec-host. Each returns the exit status or throws HostError.
#ifndef MPADEC_HOST_COMMANDS_H
#define MPADEC_HOST_COMMANDS_H

#include <ostream>
#include <string>

#include "options.h"

namespace host {

int runInfo(const CommandLine& line, std::ostream& out);
// Probes every file; a file that fails is reported on `err` and the others still run.
int runProbe(const CommandLine& line, std::ostream& out, std::ostream& err);
// Decodes one file to line.output, or each of several to its batchOutputPath in
// line.outputDir, up to line.jobs at once; one failed file fails the command but not the others.
int runDecode(const CommandLine& line, std::ostream& out, std::ostream& err, bool interactive);
// Decodes line.files.front() to line.output as runDecode does, notes and damage on `err`, and
// returns the summary instead of printing it. Throws HostError as runDecode does.
Summary decodeOne(const CommandLine& line, std::ostream& err);

// The output for `input` decoded into `directory`: its name without directory and last
// extension, with ".wav" (".raw" for raw PCM).
std::string batchOutputPath(const std::string& directory, const std::string& input,
                            OutputFormat format);

}  // namespace host

#endif  // MPADEC_HOST_COMMANDS_H
