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

// What the program's standard streams are connected to.
struct Terminals {
  bool err = false;  // standard error is a terminal: show the progress line there
  bool out = false;  // standard output is a terminal: no binary PCM goes there
};

// Whether standard output is a terminal.
bool standardOutputIsTerminal();

// Runs the program: results on `out`, errors (one line each) and the progress line on `err`.
// Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const Terminals& terminals);
// The same with `interactive` telling whether `err` is a terminal; whether standard output is
// one is asked of the system.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        bool interactive);

}  // namespace host

#endif  // MPADEC_HOST_CLI_H
