# SPDX-License-Identifier: GPL-2.0-or-later
# Generates mpadec_version.h (target mpadec_version) from the project version.
set(MPADEC_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_LIST_DIR}/mpadec_version.h.in
               ${MPADEC_GENERATED_DIR}/mpadec_version.h @ONLY)
add_library(mpadec_version INTERFACE)
target_include_directories(mpadec_version INTERFACE ${MPADEC_GENERATED_DIR})
