# SPDX-License-Identifier: GPL-2.0-or-later
# Cross toolchain for the 32-bit Windows build (the win32 preset); cmake/mingw-w64.cmake has the
# rest, shared with the 64-bit build.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(MPADEC_MINGW_TRIPLET i686-w64-mingw32)
set(MPADEC_WINEARCH win32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
