// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of mpadec-host: parsing, and running a parsed command.
#ifndef MPADEC_HOST_CLI_H
#define MPADEC_HOST_CLI_H

#include <ostream>
#include <string>
#include <vector>

#include "options.h"

namespace host {

// Parses the arguments that follow the program name (UTF-8). Throws UsageError.
CommandLine parseCommandLine(const std::vector<std::string>& args);

// The help text.
std::string usageText();
// "mpadec-host VERSION", with its newline.
std::string versionText();

// Runs the program: results on `out`, errors (one line each) and the progress line on `err`.
// `interactive` tells whether `err` is a terminal. Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool interactive);

}  // namespace host

#endif  // MPADEC_HOST_CLI_H
