# SPDX-License-Identifier: GPL-2.0-or-later
# MPADEC_FIXED_BUILD_PATHS: debug information that names the source and build trees by fixed
# relative names ("." and "build"), so that the same sources give the same binaries in any
# checkout and build directory. On by default in the Windows build, whose tested files are the
# released ones; scripts/package turns it on for the Debian package. A Linux development build
# keeps the real paths, which debuggers and sanitizer reports follow. (The build tree's mapping
# comes last so that it wins when the build tree lies inside the source tree.)
if(WIN32)
  set(_mpadec_fixed_paths_default ON)
else()
  set(_mpadec_fixed_paths_default OFF)
endif()
option(MPADEC_FIXED_BUILD_PATHS "Name the source and build trees . and build in debug information"
       ${_mpadec_fixed_paths_default})
if(MPADEC_FIXED_BUILD_PATHS)
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-fdebug-prefix-map=${CMAKE_SOURCE_DIR}=.>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-fdebug-prefix-map=${CMAKE_BINARY_DIR}=build>")
endif()
