# SPDX-License-Identifier: GPL-2.0-or-later
# Third-party source tarballs from Debian's archive, pinned by their SHA-256 in
# cmake/debian-sources.txt and fetched by cmake/fetch-debian-source.sh at configure time.
#
# They are cached in MPADEC_DOWNLOAD_CACHE (default: the build tree's _deps/downloads, or the
# environment variable of the same name), so a second configure does not download again and
# several build trees can share one download.
include_guard(GLOBAL)

if(DEFINED ENV{MPADEC_DOWNLOAD_CACHE} AND NOT "$ENV{MPADEC_DOWNLOAD_CACHE}" STREQUAL "")
  set(_debian_default_cache $ENV{MPADEC_DOWNLOAD_CACHE})
else()
  set(_debian_default_cache ${CMAKE_BINARY_DIR}/_deps/downloads)
endif()
set(MPADEC_DOWNLOAD_CACHE ${_debian_default_cache} CACHE PATH
    "Directory holding downloaded third-party source tarballs")

set(_debian_sources ${CMAKE_CURRENT_LIST_DIR}/debian-sources.txt)
set(_debian_fetch ${CMAKE_CURRENT_LIST_DIR}/fetch-debian-source.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_debian_sources})

# mpadec_debian_source(PACKAGE PATH_VAR SHA256_VAR): the verified tarball of the source package
# PACKAGE in the download cache (fetched when it is not there), and its checksum.
function(mpadec_debian_source package path_var sha_var)
  file(STRINGS ${_debian_sources} _lines REGEX "^${package} ")
  list(LENGTH _lines _count)
  if(NOT _count EQUAL 1)
    message(FATAL_ERROR "${package}: not pinned once in ${_debian_sources}")
  endif()
  string(REGEX MATCH "^${package} ([^ ]+) ([0-9a-f]+)$" _match "${_lines}")
  if(NOT _match)
    message(FATAL_ERROR "${package}: a bad line in ${_debian_sources}: ${_lines}")
  endif()
  set(_tarball ${CMAKE_MATCH_1})
  set(_sha256 ${CMAKE_MATCH_2})
  set(_path ${MPADEC_DOWNLOAD_CACHE}/${_tarball})
  set(_have FALSE)
  if(EXISTS ${_path})
    file(SHA256 ${_path} _have_sha)
    if(_have_sha STREQUAL _sha256)
      set(_have TRUE)
    endif()
  endif()
  if(NOT _have)
    execute_process(COMMAND ${_debian_fetch} ${package} ${MPADEC_DOWNLOAD_CACHE}
                    RESULT_VARIABLE _result)
    if(NOT _result EQUAL 0)
      message(FATAL_ERROR "${package}: could not get ${_tarball} (see the messages above)")
    endif()
    file(SHA256 ${_path} _have_sha)
    if(NOT _have_sha STREQUAL _sha256)
      message(FATAL_ERROR "${package}: ${_path} has SHA-256 ${_have_sha}, expected ${_sha256}")
    endif()
  endif()
  set(${path_var} ${_path} PARENT_SCOPE)
  set(${sha_var} ${_sha256} PARENT_SCOPE)
endfunction()
