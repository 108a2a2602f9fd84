# SPDX-License-Identifier: GPL-2.0-or-later
# mpadec_split_debug(TARGET): after every link of TARGET, its debug information moves into
# FILE.debug beside the target's FILE, and FILE is left stripped, with a .gnu_debuglink section
# that names FILE.debug and carries its CRC, which debuggers follow. Every later step, the tests
# included, sees the stripped file: the file that ships.
function(mpadec_split_debug target)
  if(NOT CMAKE_OBJCOPY)
    message(FATAL_ERROR "mpadec_split_debug(${target}): no objcopy found")
  endif()
  set(_file $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${_file} ${_file}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${_file}.debug ${_file}
    VERBATIM)
endfunction()
