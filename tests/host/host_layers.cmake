# SPDX-License-Identifier: GPL-2.0-or-later
# The host's sources include only downwards: host_error.h, then files/, session/, output/, and
# the command line (the top directory) last. A source may include its own layer and those
# below it; an include of a layer above fails the test, naming the file and the line. Of the
# plug-in the host includes only the public header <mpadec/mpadec.h>: an include of a header of
# the plug-in's own sources (SRC_DIR, by default src/ beside tools/) fails it too.
#
#   cmake -DHOST_DIR=tools/host [-DSRC_DIR=src] -P host_layers.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT IS_DIRECTORY "${HOST_DIR}")
  message(FATAL_ERROR "no directory \"${HOST_DIR}\"")
endif()
get_filename_component(HOST_DIR "${HOST_DIR}" ABSOLUTE)
if(NOT DEFINED SRC_DIR)
  set(SRC_DIR "${HOST_DIR}/../../src")
endif()
if(NOT IS_DIRECTORY "${SRC_DIR}")
  message(FATAL_ERROR "no directory \"${SRC_DIR}\"")
endif()
get_filename_component(SRC_DIR "${SRC_DIR}" ABSOLUTE)

set(_layers files session output)
# The rank of a path below HOST_DIR: 0 for host_error, 1 to 3 for the directories above, 4 for
# the rest of the top directory.
function(layer_of path out)
  if(path MATCHES "^host_error\\.")
    set(${out} 0 PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCH "^[^/]+/" dir "${path}")
  string(REPLACE "/" "" dir "${dir}")
  list(FIND _layers "${dir}" index)
  if(dir STREQUAL "")
    set(${out} 4 PARENT_SCOPE)
  elseif(index LESS 0)
    set(${out} -1 PARENT_SCOPE)
  else()
    math(EXPR rank "${index} + 1")
    set(${out} ${rank} PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE _sources RELATIVE "${HOST_DIR}" "${HOST_DIR}/*.h" "${HOST_DIR}/*.cpp")
set(_faults "")
foreach(source IN LISTS _sources)
  layer_of("${source}" own)
  if(own LESS 0)
    string(APPEND _faults "${source}: in no layer\n")
    continue()
  endif()
  file(STRINGS "${HOST_DIR}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" included
                         "${line}")
    # The plug-in reached past its public header: by a path below src/ or one that leaves the
    # host's directory.
    if(EXISTS "${SRC_DIR}/${included}" OR included MATCHES "(^|/)src/" OR included MATCHES "\\.\\./")
      string(APPEND _faults "${source}: ${line} (the plug-in's own sources)\n")
      continue()
    endif()
    # The public header, the system's and the generated ones lie outside the host.
    if(NOT EXISTS "${HOST_DIR}/${included}" OR line MATCHES "<")
      continue()
    endif()
    layer_of("${included}" rank)
    if(rank GREATER own)
      string(APPEND _faults "${source}: ${line} (a layer above)\n")
    endif()
  endforeach()
endforeach()
list(LENGTH _sources _count)
if(_count EQUAL 0)
  message(FATAL_ERROR "no sources in \"${HOST_DIR}\"")
endif()
if(NOT _faults STREQUAL "")
  message(FATAL_ERROR "includes that go upwards or past the public header:\n${_faults}")
endif()
