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
  # objcopy writes a PE file's header time stamp anew: the current time, or SOURCE_DATE_EPOCH
  # when set. 0, as the linker left it (--no-insert-timestamp), keeps the bytes reproducible.
  set(_objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${_objcopy} --only-keep-debug ${_file} ${_file}.debug
    COMMAND ${_objcopy} --strip-all --add-gnu-debuglink=${_file}.debug ${_file}
    VERBATIM)
endfunction()
