# SPDX-License-Identifier: GPL-2.0-or-later
# mpadec_plugin_library(NAME LIBMAD): the plug-in as it ships, a shared library NAME of the
# plug-in's objects (the components mpadec_buffers, mpadec_decoder and mpadec_plugin of src/)
# linked with the libmad target LIBMAD. src/ builds mpadec with it, the benchmark one plug-in
# per libmad code path, so that they differ in libmad alone.
#
# Linux: only GetDecoderInfoArray exported (plugin/mpadec.map), no undefined symbol.
# Windows: one export, by name at ordinal 1 (plugin/mpadec.def); the version resource, which
# carries the project version; everything else linked in statically; no PE time stamp (every
# PE file of the build, cmake/Win32Target.cmake), so that the same sources give the same DLL;
# shipped stripped, the debug information in NAME.dll.debug (cmake/SplitDebug.cmake).
#
# The DLL lives as long as its host: loaded and freed any number of times, it must give back
# everything it took. The C++ runtime linked in statically does not (the thread library's TLS
# index, the unwinder's semaphore, the exception arena, taken at every load), so the DLL has
# none: its code is built without exceptions and RTTI (mpadec_component), gets new and delete
# from plugin/dll_runtime.cpp (the object library mpadec_dll_runtime), and is linked by the C
# compiler's driver, so that any use of libstdc++ fails to link instead of leaking. For that the
# function empties CMAKE_CXX_IMPLICIT_LINK_LIBRARIES in the calling directory, which CMake reads
# for every target linked there: call it only in a directory that links no other C++ program
# or library for Windows.
#
# Included by the directories that use it: MPADEC_PLUGIN_OBJECTS, the plug-in's objects (also
# in the static library that the tests link), is set in the including directory.
set(MPADEC_PLUGIN_OBJECTS $<TARGET_OBJECTS:mpadec_buffers> $<TARGET_OBJECTS:mpadec_decoder>
                          $<TARGET_OBJECTS:mpadec_plugin>)

function(mpadec_plugin_library name libmad)
  set(_mpadec_plugin_sources ${PROJECT_SOURCE_DIR}/src/plugin)
  add_library(${name} SHARED ${MPADEC_PLUGIN_OBJECTS})
  target_link_libraries(${name} PRIVATE ${libmad})
  if(WIN32)
    target_sources(${name} PRIVATE ${_mpadec_plugin_sources}/mpadec.def
                                   ${_mpadec_plugin_sources}/mpadec.rc)
    target_link_libraries(${name} PRIVATE mpadec_version)
    set_target_properties(${name} PROPERTIES PREFIX "")
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:mpadec_dll_runtime>)
    set_target_properties(${name} PROPERTIES LINKER_LANGUAGE C)
    # Without this, CMake would add the C++ compiler's own libraries (libstdc++) for the C++
    # objects.
    set(CMAKE_CXX_IMPLICIT_LINK_LIBRARIES "" PARENT_SCOPE)
    target_link_options(${name} PRIVATE -static -static-libgcc)
    mpadec_split_debug(${name})
  else()
    target_link_options(${name} PRIVATE
                        -Wl,--version-script=${_mpadec_plugin_sources}/mpadec.map
                        -Wl,--no-undefined)
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${_mpadec_plugin_sources}/mpadec.map)
  endif()
endfunction()
