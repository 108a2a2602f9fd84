# SPDX-License-Identifier: GPL-2.0-or-later
# Runs mpadec-host in a fresh WORK_DIR and checks its exit status and output.
#   PROGRAM   the program;  EMULATOR  "|"-separated command in front of it, or empty
#   ARGS      "|"-separated arguments;  STATUS  expected exit status;  REGEX  expected output
#   WORK_DIR  directory to run in (emptied first); a failed run must leave it empty
string(REPLACE "|" ";" emulator "${EMULATOR}")
string(REPLACE "|" ";" args "${ARGS}")
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")
execute_process(COMMAND ${emulator} "${PROGRAM}" ${args}
                WORKING_DIRECTORY "${WORK_DIR}"
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("exit status ${status}\nstdout:\n${out}\nstderr:\n${err}")
if(NOT status STREQUAL "${STATUS}")
  message(FATAL_ERROR "expected exit status ${STATUS}, got ${status}")
endif()
if(NOT "${out}${err}" MATCHES "${REGEX}")
  message(FATAL_ERROR "the output does not match: ${REGEX}")
endif()
if(NOT STATUS STREQUAL "0")
  file(GLOB left "${WORK_DIR}/*")
  if(left)
    message(FATAL_ERROR "a failed run left files behind: ${left}")
  endif()
endif()
