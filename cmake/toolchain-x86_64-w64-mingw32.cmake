# SPDX-License-Identifier: GPL-2.0-or-later
# Cross toolchain for the 64-bit Windows build (the win64 preset); cmake/mingw-w64.cmake has the
# rest, shared with the 32-bit build.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(MPADEC_MINGW_TRIPLET x86_64-w64-mingw32)
set(MPADEC_WINEARCH win64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
