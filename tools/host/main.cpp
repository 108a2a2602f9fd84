// SPDX-License-Identifier: GPL-2.0-or-later
// mpadec-host: loads the decoder plug-in as a host media framework does and drives it through
// its descriptor table, to list its decoders, probe files and decode them to PCM.
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli.h"

#if defined(_WIN32)
#include <io.h>
#define MPADEC_ISATTY(fd) _isatty(fd)
#define MPADEC_FILENO(f) _fileno(f)
#else
#include <unistd.h>
#define MPADEC_ISATTY(fd) isatty(fd)
#define MPADEC_FILENO(f) fileno(f)
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const bool interactive = MPADEC_ISATTY(MPADEC_FILENO(stderr)) != 0;
  return host::run(args, std::cout, std::cerr, interactive);
}
