# SPDX-License-Identifier: GPL-2.0-or-later
# mad::mad built from the upstream libmad 0.15.1b source: a static library compiled with CMake
# from its .c files, with the project's patches from third_party/libmad/patches applied.
#
# The tarball comes from Debian's archive through cmake/DebianSource.cmake (fetched and verified
# by its SHA-256, pinned in cmake/debian-sources.txt, and cached in MPADEC_DOWNLOAD_CACHE).
include(${CMAKE_CURRENT_LIST_DIR}/DebianSource.cmake)

set(_mad_version 0.15.1b)
mpadec_debian_source(libmad _mad_tarball_path _mad_sha256)
get_filename_component(_mad_tarball ${_mad_tarball_path} NAME)

# Fixed-point arithmetic as Debian builds it: the x86 multiply routines on 32-bit x86, 64-bit
# integer arithmetic on 64-bit hosts; neither OPT_SPEED nor OPT_ACCURACY.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(_mad_fpm_default 64BIT)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
  set(_mad_fpm_default INTEL)
else()
  set(_mad_fpm_default DEFAULT)
endif()
set(MPADEC_LIBMAD_FPM ${_mad_fpm_default} CACHE STRING
    "libmad fixed-point routines (INTEL, 64BIT or DEFAULT)")
set_property(CACHE MPADEC_LIBMAD_FPM PROPERTY STRINGS INTEL 64BIT DEFAULT)

# The patches are applied in the order of their quilt series file, each with `patch -p1 -F0` at
# its own lines (cmake/libmad-series.sh): a patch that needs an offset or fuzz stops the
# configure step. Extract and patch again whenever the series or any patch changes.
set(_mad_patch_dir ${PROJECT_SOURCE_DIR}/third_party/libmad/patches)
set(_mad_series_tool ${CMAKE_CURRENT_LIST_DIR}/libmad-series.sh)
file(GLOB _mad_patch_files CONFIGURE_DEPENDS ${_mad_patch_dir}/*.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_mad_patch_dir}/series
                                                                ${_mad_patch_files})
execute_process(COMMAND bash ${_mad_series_tool} list ${_mad_patch_dir}
                OUTPUT_VARIABLE _mad_series ERROR_VARIABLE _mad_series_error
                RESULT_VARIABLE _mad_series_result)
if(NOT _mad_series_result EQUAL 0)
  message(FATAL_ERROR "${_mad_series_error}")
endif()
file(SHA256 ${_mad_patch_dir}/series _series_sha)
set(_mad_stamp_text "${_mad_sha256}\nseries ${_series_sha}\n")
string(REGEX MATCHALL "[^\n]+" _mad_series_lines "${_mad_series}")
foreach(_line IN LISTS _mad_series_lines)
  string(REGEX REPLACE " .*" "" _patch_name "${_line}")
  file(SHA256 ${_mad_patch_dir}/${_patch_name} _patch_sha)
  string(APPEND _mad_stamp_text "${_patch_name} ${_patch_sha}\n")
endforeach()

set(_mad_root ${CMAKE_BINARY_DIR}/_deps/libmad)
set(_mad_src ${_mad_root}/libmad-${_mad_version})
set(_mad_stamp ${_mad_root}/source.stamp)
set(_mad_old_stamp_text "")
if(EXISTS ${_mad_stamp})
  file(READ ${_mad_stamp} _mad_old_stamp_text)
endif()
if(NOT _mad_old_stamp_text STREQUAL _mad_stamp_text OR NOT EXISTS ${_mad_src}/mad.h.sed)
  message(STATUS "libmad: extracting ${_mad_tarball}")
  file(REMOVE_RECURSE ${_mad_root})
  file(MAKE_DIRECTORY ${_mad_root})
  file(ARCHIVE_EXTRACT INPUT ${_mad_tarball_path} DESTINATION ${_mad_root})
  find_program(MPADEC_PATCH_EXECUTABLE patch)
  if(NOT MPADEC_PATCH_EXECUTABLE)
    message(FATAL_ERROR "libmad: the patch program is needed to apply the patches")
  endif()
  message(STATUS "libmad: applying the series of ${_mad_patch_dir}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env MPADEC_PATCH=${MPADEC_PATCH_EXECUTABLE}
                          bash ${_mad_series_tool} apply ${_mad_patch_dir} ${_mad_src}
                  RESULT_VARIABLE _patch_result ERROR_VARIABLE _patch_output)
  if(NOT _patch_result EQUAL 0)
    file(REMOVE_RECURSE ${_mad_root})
    message(FATAL_ERROR "${_patch_output}")
  endif()
  file(WRITE ${_mad_stamp} "${_mad_stamp_text}")
endif()
# The tarball and the patched tree, for the test of the series' edit scripts.
set(MPADEC_LIBMAD_TARBALL ${_mad_tarball_path})
set(MPADEC_LIBMAD_PATCHED_TREE ${_mad_src})

# Rewriting an unchanged file would rebuild everything that includes it.
function(mpadec_write_if_changed path content)
  if(EXISTS ${path})
    file(READ ${path} _old)
    if(_old STREQUAL content)
      return()
    endif()
  endif()
  file(WRITE ${path} "${content}")
endfunction()

# config.h for the library's own sources, and the public mad.h assembled from the exported
# headers the way libmad's Makefile does it (so patched headers are what callers see).
include(CheckTypeSize)
include(CheckIncludeFile)
check_type_size(int _mad_sizeof_int LANGUAGE C)
check_type_size(long _mad_sizeof_long LANGUAGE C)
check_type_size("long long" _mad_sizeof_long_long LANGUAGE C)
set(_mad_gen ${_mad_root}/generated)
set(_mad_config "/* Generated for the CMake build of libmad. */\n")
foreach(_header assert.h errno.h fcntl.h inttypes.h limits.h stdint.h stdlib.h string.h
        strings.h sys/types.h sys/stat.h unistd.h)
  string(MAKE_C_IDENTIFIER "HAVE_${_header}" _var)
  string(TOUPPER ${_var} _var)
  check_include_file(${_header} MPADEC_MAD_${_var})
  if(MPADEC_MAD_${_var})
    string(APPEND _mad_config "#define ${_var} 1\n")
  endif()
endforeach()
string(APPEND _mad_config "#define STDC_HEADERS 1\n"
       "#define SIZEOF_INT ${_mad_sizeof_int}\n"
       "#define SIZEOF_LONG ${_mad_sizeof_long}\n"
       "#define SIZEOF_LONG_LONG ${_mad_sizeof_long_long}\n"
       "#define PACKAGE \"libmad\"\n"
       "#define VERSION \"${_mad_version}\"\n")
mpadec_write_if_changed(${_mad_gen}/config/config.h "${_mad_config}")

execute_process(COMMAND sed -e "1s|.*|/*|" -e 1b -e "$s|.*| */|" -e "$b" -e "s/^.*/ *&/"
                        ${_mad_src}/COPYRIGHT
                OUTPUT_VARIABLE _mad_copyright RESULT_VARIABLE _sed_result)
if(NOT _sed_result EQUAL 0)
  message(FATAL_ERROR "libmad: could not read ${_mad_src}/COPYRIGHT")
endif()
set(_mad_h "${_mad_copyright}\n# ifdef __cplusplus\nextern \"C\" {\n# endif\n\n")
string(APPEND _mad_h "# define FPM_${MPADEC_LIBMAD_FPM}\n\n\n\n"
       "# define SIZEOF_INT ${_mad_sizeof_int}\n"
       "# define SIZEOF_LONG ${_mad_sizeof_long}\n"
       "# define SIZEOF_LONG_LONG ${_mad_sizeof_long_long}\n\n")
foreach(_header version.h fixed.h bit.h timer.h stream.h frame.h synth.h decoder.h)
  execute_process(COMMAND sed -n -f ${_mad_src}/mad.h.sed ${_mad_src}/${_header}
                  OUTPUT_VARIABLE _part RESULT_VARIABLE _sed_result)
  if(NOT _sed_result EQUAL 0)
    message(FATAL_ERROR "libmad: could not assemble mad.h from ${_header}")
  endif()
  string(APPEND _mad_h "\n${_part}")
endforeach()
string(APPEND _mad_h "\n# ifdef __cplusplus\n}\n# endif\n")
mpadec_write_if_changed(${_mad_gen}/include/mad.h "${_mad_h}")

# The run-time selected vector code (third_party/libmad/simd) exists for the fixed-point modes
# whose arithmetic it reproduces, on x86; elsewhere libmad is built as released.
set(_mad_simd_dir ${PROJECT_SOURCE_DIR}/third_party/libmad/simd)
set(_mad_simd_default OFF)
if(MPADEC_LIBMAD_FPM MATCHES "^(INTEL|64BIT)$"
   AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86|X86|AMD64|x86_64)$")
  set(_mad_simd_default ON)
endif()
option(MPADEC_LIBMAD_SIMD "Vector code in the bundled libmad, selected at run time" ${_mad_simd_default})

# The avx2 synthesis reads libmad's window D[17][32] (D.dat) by columns: window_columns.dat holds,
# for each index j and each group of subbands 8g to 8g + 7, D[sb][j] of the even subbands and
# then of the odd ones, each value followed by a 0 (the unused half of a 64-bit lane). The
# entries are D.dat's own, in another order.
if(MPADEC_LIBMAD_FPM MATCHES "^(INTEL|64BIT)$")
  file(READ ${_mad_src}/D.dat _mad_window)
  string(REGEX REPLACE "/\\*[^*]*\\*+([^/*][^*]*\\*+)*/" "" _mad_window "${_mad_window}")
  string(REGEX MATCHALL "-?[ \t]*PRESHIFT\\(0x[0-9a-fA-F]+\\)" _mad_window "${_mad_window}")
  list(LENGTH _mad_window _n)
  if(NOT _n EQUAL 544)
    message(FATAL_ERROR "libmad: D.dat has ${_n} window values, not 17 x 32")
  endif()
  # Appends D.dat's entry at index AT (32 row + column) to VAR, then a 0: one 64-bit lane.
  macro(_mad_window_lane var at)
    list(GET _mad_window ${at} _value)
    string(REGEX REPLACE "[ \t]" "" _value "${_value}")
    string(APPEND ${var} " ${_value}, 0,")
  endmacro()
  set(_columns "/* generated from D.dat by cmake/BundledLibmad.cmake */\n")
  foreach(_j RANGE 31)
    string(APPEND _columns "{")
    foreach(_g 0 8)
      string(APPEND _columns " {")
      foreach(_p 0 1)
        string(APPEND _columns " {")
        foreach(_i 0 2 4 6)
          math(EXPR _at "(${_g} + ${_p} + ${_i}) * 32 + ${_j}")
          _mad_window_lane(_columns ${_at})
        endforeach()
        string(APPEND _columns " },")
      endforeach()
      string(APPEND _columns " },")
    endforeach()
    string(APPEND _columns " },\n")
  endforeach()
  mpadec_write_if_changed(${_mad_gen}/config/window_columns.dat "${_columns}")
  # The avx512 window takes the 16 subbands of a slot at once: window_lanes.dat holds, for each
  # index j, D[sb][j] of the even subbands 0 to 14 and then of the odd ones 1 to 15, each value
  # followed by a 0 as above.
  set(_lanes "/* generated from D.dat by cmake/BundledLibmad.cmake */\n")
  foreach(_j RANGE 31)
    string(APPEND _lanes "{")
    foreach(_p 0 1)
      string(APPEND _lanes " {")
      foreach(_i 0 2 4 6 8 10 12 14)
        math(EXPR _at "(${_p} + ${_i}) * 32 + ${_j}")
        _mad_window_lane(_lanes ${_at})
      endforeach()
      string(APPEND _lanes " },")
    endforeach()
    string(APPEND _lanes " },\n")
  endforeach()
  mpadec_write_if_changed(${_mad_gen}/config/window_lanes.dat "${_lanes}")
  # With it, window_middle.dat: the factors of the odd half's slot k in sample 32 - sb, phase po
  # (odd), the even subbands' of window_lanes.dat but that subband 0's (not a sample) is the
  # middle sample's, D[16][po + j] (j = 0 for k = 0, else 16 - 2k).
  set(_middle "/* generated from D.dat by cmake/BundledLibmad.cmake */\n")
  foreach(_po 1 3 5 7 9 11 13 15)
    string(APPEND _middle "{")
    foreach(_k RANGE 7)
      set(_j 0)
      if(_k GREATER 0)
        math(EXPR _j "16 - 2 * ${_k}")
      endif()
      math(EXPR _index "15 - ${_po} + 2 * ${_k}")
      string(APPEND _middle " {")
      foreach(_i 0 2 4 6 8 10 12 14)
        if(_i EQUAL 0)
          math(EXPR _at "16 * 32 + ${_po} + ${_j}")
        else()
          math(EXPR _at "${_i} * 32 + ${_index}")
        endif()
        _mad_window_lane(_middle ${_at})
      endforeach()
      string(APPEND _middle " },")
    endforeach()
    string(APPEND _middle " },\n")
  endforeach()
  mpadec_write_if_changed(${_mad_gen}/config/window_middle.dat "${_middle}")
endif()

add_library(mpadec_libmad_objects OBJECT
  ${_mad_src}/bit.c ${_mad_src}/decoder.c ${_mad_src}/fixed.c ${_mad_src}/frame.c
  ${_mad_src}/huffman.c ${_mad_src}/layer12.c ${_mad_src}/layer3.c ${_mad_src}/stream.c
  ${_mad_src}/synth.c ${_mad_src}/timer.c ${_mad_src}/version.c)
# The bit reservoir is malloc()ed and then zeroed (patch 0005); without this, gcc turns the pair
# into one calloc(), and libmad's allocations would no longer be the ones its out-of-memory tests
# (and any allocator wrapping) expect: malloc for the reservoir, calloc for the overlap buffer.
set_source_files_properties(${_mad_src}/layer3.c PROPERTIES COMPILE_OPTIONS -fno-builtin-malloc)
set(_mad_simd_select)
if(MPADEC_LIBMAD_SIMD)
  target_sources(mpadec_libmad_objects PRIVATE ${_mad_simd_dir}/simd_sse2.c
                 ${_mad_simd_dir}/simd_sse41.c ${_mad_simd_dir}/simd_avx2.c
                 ${_mad_simd_dir}/simd_avx512.c
                 ${_mad_simd_dir}/huffman_flat.c ${_mad_simd_dir}/layer1_avx2.c
                 ${_mad_simd_dir}/layer2_avx2.c)
  set_source_files_properties(${_mad_simd_dir}/simd_sse2.c PROPERTIES COMPILE_OPTIONS -msse2)
  set_source_files_properties(${_mad_simd_dir}/simd_sse41.c PROPERTIES COMPILE_OPTIONS -msse4.1)
  set_source_files_properties(${_mad_simd_dir}/simd_avx2.c PROPERTIES COMPILE_OPTIONS -mavx2)
  set_source_files_properties(${_mad_simd_dir}/simd_avx512.c PROPERTIES COMPILE_OPTIONS
                                                                "-mavx2;-mavx512f;-mavx512vl")
  set_source_files_properties(${_mad_simd_dir}/layer1_avx2.c PROPERTIES COMPILE_OPTIONS -mavx2)
  set_source_files_properties(${_mad_simd_dir}/layer2_avx2.c PROPERTIES COMPILE_OPTIONS -mavx2)
  set(_mad_simd_select ${_mad_simd_dir}/simd_select.c)
endif()

# How libmad's own sources are compiled, for the object library and each variant.
function(_mpadec_libmad_compile_settings target)
  target_include_directories(${target} PRIVATE ${_mad_gen}/config ${_mad_src} ${_mad_simd_dir})
  target_compile_definitions(${target} PRIVATE HAVE_CONFIG_H FPM_${MPADEC_LIBMAD_FPM})
  if(MPADEC_LIBMAD_SIMD)
    target_compile_definitions(${target} PRIVATE MAD_SIMD)
  endif()
  # Third-party code: its warnings are not ours to fix, and never errors. Damaged streams make
  # libmad's sums overflow; -fwrapv makes them wrap (as they do in the vector code) instead of
  # being undefined, so the PCM of such a stream does not depend on the compiler's optimiser.
  target_compile_options(${target} PRIVATE -w -fwrapv)
  # Optimised builds compile libmad at -O3, which decodes layer II in about 0.9 of the time of
  # -O2; with -fwrapv the PCM is the same. Debug builds keep their own level.
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)
  set_target_properties(${target} PROPERTIES C_STANDARD 99 C_EXTENSIONS ON
                                             POSITION_INDEPENDENT_CODE ON)
endfunction()

# mpadec_libmad_variant(NAME LIMIT): a libmad whose synth records start on the best path up to
# LIMIT (0 scalar, 1 sse2, 2 sse4.1, 3 avx2, 4 avx512). The benchmark builds one plug-in per path
# this way.
function(mpadec_libmad_variant name limit)
  add_library(${name} STATIC $<TARGET_OBJECTS:mpadec_libmad_objects> ${_mad_simd_select})
  _mpadec_libmad_compile_settings(${name})
  target_include_directories(${name} SYSTEM INTERFACE ${_mad_gen}/include)
  if(MPADEC_LIBMAD_SIMD)
    target_include_directories(${name} SYSTEM INTERFACE ${_mad_simd_dir})
    target_compile_definitions(${name} PRIVATE MAD_SIMD_LIMIT=${limit})
    target_compile_definitions(${name} INTERFACE MPADEC_LIBMAD_SIMD)
  endif()
endfunction()

_mpadec_libmad_compile_settings(mpadec_libmad_objects)
mpadec_libmad_variant(mpadec_libmad 4)
set_target_properties(mpadec_libmad PROPERTIES OUTPUT_NAME mad)
add_library(mad::mad ALIAS mpadec_libmad)

# libmad's licence and copyright notice go beside the library that contains it.
if(CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(_mad_notice_dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
else()
  set(_mad_notice_dir ${CMAKE_BINARY_DIR}/src)
endif()
file(MAKE_DIRECTORY ${_mad_notice_dir})
file(COPY_FILE ${_mad_src}/COPYING ${_mad_notice_dir}/libmad-COPYING ONLY_IF_DIFFERENT)
file(COPY_FILE ${_mad_src}/COPYRIGHT ${_mad_notice_dir}/libmad-COPYRIGHT ONLY_IF_DIFFERENT)
set(MPADEC_LIBMAD_NOTICES ${_mad_notice_dir}/libmad-COPYING ${_mad_notice_dir}/libmad-COPYRIGHT)
