// SPDX-License-Identifier: GPL-2.0-or-later
// Errors of the host program. Each carries one complete line for stderr, naming the file and
// the reason; the exit status tells wrong usage from a failed run.
#ifndef MPADEC_HOST_HOST_ERROR_H
#define MPADEC_HOST_HOST_ERROR_H

#include <stdexcept>
#include <string>

namespace host {

// Exit statuses of the program.
constexpr int kExitOk = 0;
constexpr int kExitUsage = 1;
constexpr int kExitFailure = 2;

// A run that cannot go on: missing input, no MPEG audio, unloadable plug-in, unwritable output.
class HostError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Wrong command line.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "PATH: reason".
inline HostError fileError(const std::string& path, const std::string& reason) {
  return HostError(path + ": " + reason);
}

// The text of the C library's last error (errno), for messages about files.
std::string lastSystemError();

}  // namespace host

#endif  // MPADEC_HOST_HOST_ERROR_H
