// SPDX-License-Identifier: GPL-2.0-or-later
// FUZZ_CHECK(condition): aborts with the condition's text when it does not hold. Active in
// every build type: the fuzz targets exist to find broken promises.
#ifndef MPADEC_FUZZ_FUZZ_CHECK_H
#define MPADEC_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

#endif  // MPADEC_FUZZ_FUZZ_CHECK_H
