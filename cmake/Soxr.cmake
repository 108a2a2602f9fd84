# SPDX-License-Identifier: GPL-2.0-or-later
# Provides the target soxr::soxr, the resampler of mpadec-host: Debian's libsoxr through
# pkg-config, or (MPADEC_BUNDLED_SOXR, the default for Windows, which Debian has no build of)
# the bundled static build of Debian's libsoxr source (cmake/BundledSoxr.cmake).
if(WIN32)
  set(_mpadec_soxr_default ON)
else()
  set(_mpadec_soxr_default OFF)
endif()
option(MPADEC_BUNDLED_SOXR "Build libsoxr statically from the checksum-verified Debian source"
       ${_mpadec_soxr_default})
if(MPADEC_BUNDLED_SOXR)
  include(BundledSoxr)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
  add_library(soxr::soxr ALIAS PkgConfig::SOXR)
endif()
