# SPDX-License-Identifier: GPL-2.0-or-later
# Included right after project() in the Windows builds (cmake/mingw-w64.cmake, for either target).

# The DLL and every program land in one directory, so test programs find mpadec.dll beside
# themselves, as a Windows host would.
if(NOT CMAKE_RUNTIME_OUTPUT_DIRECTORY)
  set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endif()

# The build tree's Wine prefix, of the target's bitness: what CTest runs every program with.
set(MPADEC_WINE_RUN ${CMAKE_CROSSCOMPILING_EMULATOR})

# mpadec_test_properties(name): every test run under Wine requires the fixture that creates the
# build tree's Wine prefix before the first test and stops its wineserver after the last one, so
# no Wine process outlives a ctest run.
function(mpadec_test_properties name)
  # Fixtures are matched by name across the whole run, so one pair, added in the directory of
  # the first test, serves every directory.
  get_property(_have_fixture GLOBAL PROPERTY MPADEC_WINE_FIXTURE)
  if(NOT _have_fixture)
    add_test(NAME wine_prefix_setup
             COMMAND ${MPADEC_WINE_RUN} --init)
    add_test(NAME wine_prefix_cleanup
             COMMAND ${MPADEC_WINE_RUN} --kill)
    set_tests_properties(wine_prefix_setup PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)
    set_tests_properties(wine_prefix_cleanup PROPERTIES FIXTURES_CLEANUP wine TIMEOUT 120)
    set_property(GLOBAL PROPERTY MPADEC_WINE_FIXTURE ON)
  endif()
  set_property(TEST ${name} APPEND PROPERTY FIXTURES_REQUIRED wine)
endfunction()

# The same sources give the same DLL and programs in any checkout and build directory: no link
# time in the PE header of anything linked; the debug information's paths are fixed by
# cmake/BuildPaths.cmake.
add_link_options(-Wl,--no-insert-timestamp)

# The DLL's version resource (cmake/PluginLibrary.cmake) is compiled with windres.
enable_language(RC)
