# SPDX-License-Identifier: GPL-2.0-or-later
# soxr::soxr built from the upstream libsoxr 0.1.3 source as a static library, with libsoxr's own
# CMake build run as an external project for the same target (the toolchain file is passed on).
#
# The tarball comes from Debian's archive through cmake/DebianSource.cmake (fetched and verified
# by its SHA-256, pinned in cmake/debian-sources.txt, and cached in MPADEC_DOWNLOAD_CACHE). It is
# unpacked at configure time, so that its licence can be copied beside the programs then.
#
# The build is the one Debian makes (every resampling engine, PFFFT for the single-precision
# SIMD one), without what the host does not use: no OpenMP (the host asks for one thread), no
# libsamplerate-like bindings, tests or examples, no trace output driven by the environment.
# libsoxr's configure checks only compile (its SIMD flags, the processor, the byte order), so
# they hold when cross-compiling; nothing is run on the build machine.
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)
include(ExternalProject)

set(_soxr_version 0.1.3)
mpadec_debian_source(libsoxr _soxr_tarball_path _soxr_sha256)

set(_soxr_root ${CMAKE_BINARY_DIR}/_deps/soxr)
set(_soxr_src ${_soxr_root}/soxr-${_soxr_version}-Source)
set(_soxr_stamp ${_soxr_root}/source.stamp)
set(_soxr_have_stamp "")
if(EXISTS ${_soxr_stamp})
  file(READ ${_soxr_stamp} _soxr_have_stamp)
endif()
if(NOT EXISTS ${_soxr_src}/src/soxr.h OR NOT _soxr_have_stamp STREQUAL _soxr_sha256)
  message(STATUS "libsoxr: extracting ${_soxr_tarball_path}")
  file(REMOVE_RECURSE ${_soxr_src})
  file(ARCHIVE_EXTRACT INPUT ${_soxr_tarball_path} DESTINATION ${_soxr_root})
  if(NOT EXISTS ${_soxr_src}/src/soxr.h)
    message(FATAL_ERROR "libsoxr: ${_soxr_tarball_path} holds no soxr-${_soxr_version}-Source")
  endif()
  file(WRITE ${_soxr_stamp} ${_soxr_sha256})
endif()

set(_soxr_build ${_soxr_root}/build)
set(_soxr_library ${_soxr_build}/src/${CMAKE_STATIC_LIBRARY_PREFIX}soxr${CMAKE_STATIC_LIBRARY_SUFFIX})
set(_soxr_args
    -DCMAKE_BUILD_TYPE=None
    # Debian's optimisation; "None" also defines NDEBUG in libsoxr's build.
    -DCMAKE_C_FLAGS=-O2
    -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
    -DBUILD_SHARED_LIBS=OFF
    -DBUILD_TESTS=OFF
    -DBUILD_EXAMPLES=OFF
    -DWITH_OPENMP=OFF
    -DWITH_LSR_BINDINGS=OFF
    -DWITH_DEV_TRACE=OFF)
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND _soxr_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()
ExternalProject_Add(mpadec_soxr_build
  SOURCE_DIR ${_soxr_src}
  BINARY_DIR ${_soxr_build}
  CMAKE_ARGS ${_soxr_args}
  # libsoxr is small; its build stays within two jobs beside the project's own.
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target soxr -j 2
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${_soxr_library}
  DOWNLOAD_COMMAND ""
  UPDATE_COMMAND "")

add_library(mpadec_soxr STATIC IMPORTED GLOBAL)
set_target_properties(mpadec_soxr PROPERTIES
  IMPORTED_LOCATION ${_soxr_library}
  INTERFACE_INCLUDE_DIRECTORIES ${_soxr_src}/src)
add_dependencies(mpadec_soxr mpadec_soxr_build)
add_library(soxr::soxr ALIAS mpadec_soxr)

# libsoxr's licence (LGPL-2.1-or-later) and the notice of the PFFFT code it contains (a BSD-like
# licence that asks binaries to reproduce it) go beside the programs that contain it.
if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(_soxr_notice_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
  set(_soxr_notice_dir ${CMAKE_BINARY_DIR}/tools/host)
endif()
file(READ ${_soxr_src}/LICENCE _soxr_licence)
file(READ ${_soxr_src}/src/pffft.c _soxr_pffft)
string(REGEX MATCH "Copyright \\(c\\) 2013[^\n]*\n.*OTHER DEALINGS WITH THE[ \n]+SOFTWARE\\."
       _soxr_pffft_notice "${_soxr_pffft}")
if(NOT _soxr_pffft_notice)
  message(FATAL_ERROR "libsoxr: no licence notice found in ${_soxr_src}/src/pffft.c")
endif()
file(MAKE_DIRECTORY ${_soxr_notice_dir})
file(WRITE ${_soxr_root}/libsoxr-COPYRIGHT
"libsoxr ${_soxr_version} (the SoX Resampler library), linked into mpadec-host
Source: Debian's libsoxr_${_soxr_version}.orig.tar.xz

${_soxr_licence}

The libsoxr build contains PFFFT (src/pffft.c), under this licence:

   ${_soxr_pffft_notice}
")
file(COPY_FILE ${_soxr_root}/libsoxr-COPYRIGHT ${_soxr_notice_dir}/libsoxr-COPYRIGHT
     ONLY_IF_DIFFERENT)
file(COPY_FILE ${_soxr_src}/COPYING.LGPL ${_soxr_notice_dir}/libsoxr-COPYING.LGPL
     ONLY_IF_DIFFERENT)
set(MPADEC_SOXR_NOTICES ${_soxr_notice_dir}/libsoxr-COPYRIGHT
    ${_soxr_notice_dir}/libsoxr-COPYING.LGPL)
