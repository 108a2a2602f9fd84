# SPDX-License-Identifier: GPL-2.0-or-later
# Provides the target mad::mad: Debian's libmad through pkg-config, or the bundled build.
if(MPADEC_BUNDLED_LIBMAD)
  include(BundledLibmad)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MAD REQUIRED IMPORTED_TARGET mad)
  add_library(mad::mad ALIAS PkgConfig::MAD)
endif()
