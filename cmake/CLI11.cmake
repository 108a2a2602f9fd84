# SPDX-License-Identifier: GPL-2.0-or-later
# CLI11, the header-only command-line parser of the host program, from Debian's libcli11-dev.
# Its headers are copied into the build tree, so that a cross build (mingw) gets them without
# the build machine's whole /usr/include on its include path. Target mpadec_cli11.
find_path(MPADEC_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
          DOC "Directory holding CLI11's CLI/CLI.hpp")
if(NOT MPADEC_CLI11_INCLUDE_DIR)
  message(FATAL_ERROR "CLI11 not found: install libcli11-dev (scripts/deps does)")
endif()
set(_cli11_copy ${CMAKE_BINARY_DIR}/_deps/cli11/include)
file(COPY ${MPADEC_CLI11_INCLUDE_DIR}/CLI DESTINATION ${_cli11_copy})
add_library(mpadec_cli11 INTERFACE)
target_include_directories(mpadec_cli11 SYSTEM INTERFACE ${_cli11_copy})
