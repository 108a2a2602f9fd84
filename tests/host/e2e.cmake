# SPDX-License-Identifier: GPL-2.0-or-later
# End to end through the program: mpadec-host decodes every fixture and compliance stream to raw
# PCM (raw and --no-convert, as some streams change format mid-stream), and the exit status, byte count and
# SHA-256 of each must be those in the reference, which the Linux build wrote. The Windows build
# runs the same check under Wine, so both builds are held to the same bytes. A build with the
# bundled libmad is held to BUNDLED_REFERENCE where that one has a line: the runs whose PCM the
# Linux build with the bundled libmad wrote differently (the bundled libmad saturates where
# Debian's wraps), each of which must differ from the reference.
#
#   cmake -DMODE=check|write|write-bundled -DPROGRAM=... [-DEMULATOR=a|b] -DREFERENCE=FILE
#         [-DBUNDLED_REFERENCE=FILE] -DWORK_DIR=DIR -DFIXTURE_DIR=tests/fixtures
#         -DHOST_FIXTURE_DIR=tests/host/fixtures -DCONFORMANCE_DIR=tests/data/compliance
#         -P e2e.cmake
#
# A reference line is "SET/NAME STATUS BYTES SHA256 [OPTIONS...]": SET is fixtures, host or
# conformance; STATUS the exit status; for a failed run BYTES and SHA256 are "-". MODE=write
# decodes every stream found (and the extra cases below) and writes the reference;
# MODE=write-bundled runs every line of REFERENCE and writes those whose result differs to
# BUNDLED_REFERENCE.
cmake_minimum_required(VERSION 3.25)

foreach(dir FIXTURE_DIR HOST_FIXTURE_DIR CONFORMANCE_DIR)
  if(NOT IS_DIRECTORY "${${dir}}")
    message(FATAL_ERROR "${dir}: no directory \"${${dir}}\"")
  endif()
endforeach()

string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(_dir_fixtures "${FIXTURE_DIR}")
set(_dir_host "${HOST_FIXTURE_DIR}")
set(_dir_conformance "${CONFORMANCE_DIR}")

# decode(SET/NAME OPTIONS OUT_RESULT): "STATUS BYTES SHA256" of one run.
function(decode id options out)
  string(REGEX MATCH "^[^/]+" set "${id}")
  string(REGEX REPLACE "^[^/]+/" "" name "${id}")
  set(raw "${WORK_DIR}/out.raw")
  file(REMOVE "${raw}")
  separate_arguments(args UNIX_COMMAND "${options}")
  execute_process(COMMAND ${emulator} "${PROGRAM}" decode "${_dir_${set}}/${name}" -o "${raw}"
                          --raw --no-convert ${args}
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(status STREQUAL "0" AND EXISTS "${raw}")
    file(SIZE "${raw}" bytes)
    file(SHA256 "${raw}" hash)
  else()
    set(bytes "-")
    set(hash "-")
  endif()
  set(${out} "${status} ${bytes} ${hash}" PARENT_SCOPE)
endfunction()

# The streams that must all have a reference line.
function(list_streams out)
  file(GLOB fixtures RELATIVE "${FIXTURE_DIR}" "${FIXTURE_DIR}/*.mp3" "${FIXTURE_DIR}/*.mp2")
  file(GLOB host RELATIVE "${HOST_FIXTURE_DIR}" "${HOST_FIXTURE_DIR}/*.mp3"
       "${HOST_FIXTURE_DIR}/*.wav")
  set(ids)
  foreach(f IN LISTS fixtures)
    list(APPEND ids "fixtures/${f}")
  endforeach()
  foreach(f IN LISTS host)
    list(APPEND ids "host/${f}")
  endforeach()
  file(GLOB conformance RELATIVE "${CONFORMANCE_DIR}" "${CONFORMANCE_DIR}/*.bit")
  foreach(f IN LISTS conformance)
    list(APPEND ids "conformance/${f}")
  endforeach()
  list(SORT ids)
  set(${out} "${ids}" PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "write")
  list_streams(ids)
  set(text "# SHA-256 of the raw PCM that mpadec-host (Linux build) decodes from each stream.\n")
  string(APPEND text "# Written by tests/host/make-e2e-reference.sh; checked by the host_e2e test.\n")
  string(APPEND text "# SET/NAME STATUS BYTES SHA256 [OPTIONS]\n")
  foreach(id IN LISTS ids)
    decode("${id}" "" result)
    string(APPEND text "${id} ${result}\n")
  endforeach()
  # A few runs with options: a start, an end, no gapless trimming, parallel jobs.
  foreach(extra "host/seek-vbr.mp3|--start 2.5" "host/lame-vbr-44k.mp3|--no-gapless"
                "fixtures/l3-8k-mono.mp3|--start 1.5 --chunk 333"
                "host/seek-vbr.mp3|--start 1.25 --end 4.5 -j 3"
                "fixtures/l2-16k-mono-twolame.mp2|--end 2.2 --no-gapless -j 2")
    string(REPLACE "|" ";" parts "${extra}")
    list(GET parts 0 id)
    list(GET parts 1 options)
    decode("${id}" "${options}" result)
    string(APPEND text "${id} ${result} ${options}\n")
  endforeach()
  file(WRITE "${REFERENCE}" "${text}")
  list(LENGTH ids count)
  message("wrote ${REFERENCE}: ${count} streams and 5 runs with options")
  return()
endif()

file(STRINGS "${REFERENCE}" lines REGEX "^[^#]")
if(MODE STREQUAL "write-bundled")
  set(text "# The runs of e2e-reference.txt whose raw PCM mpadec-host decodes differently when built\n")
  string(APPEND text "# with the bundled libmad (Linux build, linux-bundled), with that build's SHA-256.\n")
  string(APPEND text "# Written by tests/host/make-e2e-reference.sh; checked by the host_e2e test.\n")
  string(APPEND text "# SET/NAME STATUS BYTES SHA256 [OPTIONS]\n")
  set(count 0)
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+) ?(.*)$" _ "${line}")
    set(options "${CMAKE_MATCH_5}")
    decode("${CMAKE_MATCH_1}" "${options}" result)
    if(NOT result STREQUAL "${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4}")
      string(STRIP "${CMAKE_MATCH_1} ${result} ${options}" entry)
      string(APPEND text "${entry}\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  file(WRITE "${BUNDLED_REFERENCE}" "${text}")
  message("wrote ${BUNDLED_REFERENCE}: ${count} runs differ")
  return()
endif()

# The bundled libmad's results, by run ("SET/NAME OPTIONS"), in two lists of the same order.
set(bundled_runs)
set(bundled_results)
if(BUNDLED_REFERENCE)
  file(STRINGS "${BUNDLED_REFERENCE}" bundled_lines REGEX "^[^#]")
  foreach(line IN LISTS bundled_lines)
    string(REGEX MATCH "^([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+) ?(.*)$" _ "${line}")
    set(run "${CMAKE_MATCH_1} ${CMAKE_MATCH_5}")
    list(APPEND bundled_runs "${run}")
    list(APPEND bundled_results "${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4}")
  endforeach()
endif()

set(failures)
set(checked 0)
set(known)
set(known_runs)
foreach(line IN LISTS lines)
  string(REGEX MATCH "^([^ ]+) ([^ ]+) ([^ ]+) ([^ ]+) ?(.*)$" _ "${line}")
  set(id "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4}")
  set(options "${CMAKE_MATCH_5}")
  list(APPEND known "${id}")
  list(APPEND known_runs "${id} ${options}")
  decode("${id}" "${options}" result)
  math(EXPR checked "${checked} + 1")
  list(FIND bundled_runs "${id} ${options}" at)
  if(at GREATER_EQUAL 0)
    list(GET bundled_results ${at} bundled)
    if(bundled STREQUAL expected)
      list(APPEND failures "${id} ${options}: the bundled reference repeats the Debian one")
    elseif(NOT result STREQUAL bundled)
      list(APPEND failures "${id} ${options}: got \"${result}\", expected \"${bundled}\" "
                           "(the Linux build with the bundled libmad)")
    endif()
  elseif(NOT result STREQUAL expected)
    list(APPEND failures "${id} ${options}: got \"${result}\", expected \"${expected}\"")
  endif()
endforeach()

foreach(run IN LISTS bundled_runs)
  if(NOT run IN_LIST known_runs)
    list(APPEND failures "${run}: in ${BUNDLED_REFERENCE} but not in ${REFERENCE}")
  endif()
endforeach()

# A stream without a reference line would go unchecked.
list_streams(ids)
foreach(id IN LISTS ids)
  if(NOT id IN_LIST known)
    list(APPEND failures "${id}: no reference line (rerun tests/host/make-e2e-reference.sh)")
  endif()
endforeach()

message("checked ${checked} runs against ${REFERENCE}")
if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "PCM differs from the reference:\n  ${text}")
endif()
