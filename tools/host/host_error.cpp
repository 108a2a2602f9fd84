// SPDX-License-Identifier: GPL-2.0-or-later
#include "host_error.h"

#include <cerrno>
#include <cstring>

namespace host {

// Reads errno before building the string; zero gives a fixed text instead.
std::string lastSystemError() {
  const int code = errno;
  return code != 0 ? std::string(std::strerror(code)) : std::string("unknown error");
}

}  // namespace host
