// SPDX-License-Identifier: GPL-2.0-or-later
// The three commands of mpadec-host. Each returns the exit status or throws HostError.
#ifndef MPADEC_HOST_COMMANDS_H
#define MPADEC_HOST_COMMANDS_H

#include <ostream>

#include "cli.h"

namespace host {

int runInfo(const CommandLine& line, std::ostream& out);
// Probes every file; a file that fails is reported on `err` and the others still run.
int runProbe(const CommandLine& line, std::ostream& out, std::ostream& err);
int runDecode(const CommandLine& line, std::ostream& out, std::ostream& err, bool interactive);

}  // namespace host

#endif  // MPADEC_HOST_COMMANDS_H
