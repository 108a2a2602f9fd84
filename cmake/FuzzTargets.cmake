# SPDX-License-Identifier: GPL-2.0-or-later
# The fuzz targets of this build, from fuzz/targets.txt (the one list of them):
#   MPADEC_FUZZ_TARGETS          the names of the targets this build has
#   fuzz_target_list.inc         in MPADEC_GENERATED_DIR: MPADEC_FUZZ_TARGET(FuzzName, "name") a
#                                target, which fuzz_targets.h expands into declarations
#   mpadec_fuzz_target_code(T)   compiles every target's code into T, with what it includes
# Included by each directory that needs them (the variable is the including directory's).

set(_fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_fuzz_dir}/targets.txt)
file(STRINGS ${_fuzz_dir}/targets.txt _fuzz_lines REGEX "^[a-z]")
set(MPADEC_FUZZ_TARGETS "")
set(_fuzz_list "")
foreach(_line IN LISTS _fuzz_lines)
  string(REGEX MATCHALL "[^ \t]+" _fields "${_line}")
  list(LENGTH _fields _count)
  if(NOT _count EQUAL 3)
    message(FATAL_ERROR "fuzz/targets.txt: \"${_line}\" is not NAME BUILDS SEEDS")
  endif()
  list(GET _fields 0 _name)
  list(GET _fields 1 _builds)
  if(_builds STREQUAL "simd")
    if(NOT (TARGET mpadec_libmad AND MPADEC_LIBMAD_SIMD))
      continue()
    endif()
  elseif(NOT _builds STREQUAL "all")
    message(FATAL_ERROR "fuzz/targets.txt: ${_name} builds in \"${_builds}\", not all or simd")
  endif()
  string(SUBSTRING ${_name} 0 1 _first)
  string(TOUPPER ${_first} _first)
  string(SUBSTRING ${_name} 1 -1 _rest)
  list(APPEND MPADEC_FUZZ_TARGETS ${_name})
  string(APPEND _fuzz_list "MPADEC_FUZZ_TARGET(Fuzz${_first}${_rest}, \"${_name}\")\n")
endforeach()
file(CONFIGURE OUTPUT ${MPADEC_GENERATED_DIR}/fuzz_target_list.inc CONTENT "${_fuzz_list}")

function(mpadec_fuzz_target_code target)
  set(_fuzz_dir ${PROJECT_SOURCE_DIR}/fuzz)
  foreach(_name IN LISTS MPADEC_FUZZ_TARGETS)
    target_sources(${target} PRIVATE ${_fuzz_dir}/${_name}_target.cpp)
  endforeach()
  target_include_directories(${target} PUBLIC ${_fuzz_dir} ${MPADEC_GENERATED_DIR})
  # The vector-path targets compare libmad's paths with the SIMD tests' own decoding helpers.
  if(simd IN_LIST MPADEC_FUZZ_TARGETS)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests/simd)
  endif()
endfunction()
