# SPDX-License-Identifier: GPL-2.0-or-later
# The Windows cross toolchain, for either target: included by cmake/toolchain-TRIPLET.cmake after
# it has set MPADEC_MINGW_TRIPLET (i686-w64-mingw32, x86_64-w64-mingw32), CMAKE_SYSTEM_PROCESSOR
# and MPADEC_WINEARCH (win32, win64: the Wine prefix the tests run in).
#
# Debian's mingw-w64 with the posix thread model (the standard library's threads and mutexes
# need it). Programs are linked statically, so no mingw runtime DLL (libstdc++, libgcc,
# libwinpthread) has to be found at run time; tests run under Wine through cmake/wine-run.sh.
# mpadec.dll links none of the C++ runtime, not even statically (cmake/PluginLibrary.cmake says
# why), so the thread model does not reach it.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MPADEC_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MPADEC_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MPADEC_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MPADEC_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MPADEC_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${MPADEC_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(_mpadec_static_runtime "-static -static-libgcc -static-libstdc++")
set(CMAKE_EXE_LINKER_FLAGS_INIT ${_mpadec_static_runtime})
set(CMAKE_SHARED_LINKER_FLAGS_INIT ${_mpadec_static_runtime})
set(CMAKE_MODULE_LINKER_FLAGS_INIT ${_mpadec_static_runtime})

# CTest runs every test executable through Wine, in a prefix private to this build tree, of the
# target's bitness.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --prefix ${CMAKE_BINARY_DIR}/wineprefix
    --arch ${MPADEC_WINEARCH})

# Windows-only set-up of the project itself (output layout, Wine test fixtures).
set(CMAKE_PROJECT_mpadec_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/WindowsTarget.cmake)
