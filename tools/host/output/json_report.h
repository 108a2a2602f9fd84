// SPDX-License-Identifier: GPL-2.0-or-later
// Probe results as JSON, for `probe --json`: one object a file, every string through
// jsonString().
#ifndef MPADEC_HOST_JSON_REPORT_H
#define MPADEC_HOST_JSON_REPORT_H

#include <string>

#include "session/chain_summary.h"
#include "session/probe.h"

namespace host {

// One JSON object for a probed file, and one for a file that could not be probed.
std::string probeJson(const std::string& path, const ProbeResult& probe, const ChainSummary& chain);
std::string probeJsonError(const std::string& path, const std::string& error);

}  // namespace host

#endif  // MPADEC_HOST_JSON_REPORT_H
