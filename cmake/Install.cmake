# SPDX-License-Identifier: GPL-2.0-or-later
# What `cmake --install` puts under the prefix, as Linux users expect it (GNUInstallDirs):
#   bin/mpadec-host                      the host program
#   lib/mpadec/libmpadec.so              the plug-in, where the host looks for it: in
#                                        <its directory>/../lib/mpadec after its own directory
#   share/doc/mpadec/                    README.md, the docs/ it links to, LICENSE and, with the
#                                        bundled libmad built in, libmad's licence and copyright
#                                        notice
#   share/man/man1/mpadec-host.1         the manual page, made from cmake/mpadec-host.1.in and
#                                        mpadec-host --help
#   include/mpadec/mpadec.h              the C header for writing a host, and the example host
#   share/doc/mpadec/examples/           that uses it
# The Windows build installs nothing: scripts/package makes its zip.
if(WIN32)
  return()
endif()
include(GNUInstallDirs)

# Fixed, not CMAKE_INSTALL_LIBDIR (lib/x86_64-linux-gnu on Debian): the host finds the plug-in
# by this path relative to its own directory.
set(MPADEC_INSTALL_PLUGINDIR lib/mpadec)

install(TARGETS mpadec-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS mpadec LIBRARY DESTINATION ${MPADEC_INSTALL_PLUGINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${MPADEC_LIBMAD_NOTICES} ${MPADEC_SOXR_NOTICES}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
        FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/include/mpadec/mpadec.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mpadec)
install(FILES ${PROJECT_SOURCE_DIR}/examples/minimal_host.c
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The manual page says what --help says: its generated parts are made from the help texts at
# build time, the options its written parts name are checked against them, and it is
# dated with the release date, not the build's.
set(_man ${PROJECT_BINARY_DIR}/man/mpadec-host.1)
add_custom_command(
  OUTPUT ${_man}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND bash ${PROJECT_SOURCE_DIR}/cmake/make-manpage.sh $<TARGET_FILE:mpadec-host>
          ${PROJECT_VERSION} ${MPADEC_RELEASE_DATE} ${PROJECT_SOURCE_DIR}/cmake/mpadec-host.1.in
          ${_man}
  DEPENDS mpadec-host ${PROJECT_SOURCE_DIR}/cmake/make-manpage.sh
          ${PROJECT_SOURCE_DIR}/cmake/mpadec-host.1.in
  COMMENT "Making the manual page of mpadec-host from its --help"
  VERBATIM)
add_custom_target(mpadec-host-manpage ALL DEPENDS ${_man})
install(FILES ${_man} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
