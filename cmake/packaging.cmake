# What `cmake --install` puts in place and what CPack packs from it:
#   cpack -G DEB (and -G RPM where rpmbuild is installed) in the build
#   directory, for packages that install under /usr; a cross build for
#   Windows packs a .zip instead.
include(GNUInstallDirs)

# Debian's tools take the person building a package from DEBFULLNAME and
# DEBEMAIL; without them the package names the project's own address.
if(DEFINED ENV{DEBEMAIL} AND DEFINED ENV{DEBFULLNAME})
  set(maintainer_default "$ENV{DEBFULLNAME} <$ENV{DEBEMAIL}>")
else()
  set(maintainer_default "chronoscriber maintainers <maintainers@users.noreply.c-seed-13d38f6f.example>")
endif()
set(CHRONOSCRIBER_MAINTAINER "${maintainer_default}" CACHE STRING
  "The packages' maintainer, as: Name <address>")

if(WIN32)
  # One folder: the program, a README written for Windows users and the
  # licence, as text a Windows editor opens, CR LF line ends included.
  foreach(doc packaging/README-windows.txt=README.txt LICENSE=LICENSE.txt)
    string(REPLACE "=" ";" pair ${doc})
    list(GET pair 0 source)
    list(GET pair 1 name)
    file(READ ${PROJECT_SOURCE_DIR}/${source} text)
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE ${PROJECT_BINARY_DIR}/${name} "${text}")
    # Read at configure time: an edit configures again.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${source})
    install(FILES ${PROJECT_BINARY_DIR}/${name} DESTINATION .)
  endforeach()
  install(TARGETS chronoscriber RUNTIME DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME chronoscriber-${PROJECT_VERSION}-win64)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  # Compressed the way Debian wants them: -n leaves out the name and time
  # of the source, so the same source gives the same bytes.
  find_program(GZIP gzip REQUIRED)
  set(gzipped)
  foreach(doc chronoscriber.1 changelog)
    add_custom_command(OUTPUT ${doc}.gz
      COMMAND ${GZIP} -9 -n -c ${PROJECT_SOURCE_DIR}/${doc} > ${doc}.gz
      DEPENDS ${PROJECT_SOURCE_DIR}/${doc}
      COMMENT "gzip ${doc}")
    list(APPEND gzipped ${PROJECT_BINARY_DIR}/${doc}.gz)
  endforeach()
  add_custom_target(gzipped_docs ALL DEPENDS ${gzipped})

  install(TARGETS chronoscriber RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_BINARY_DIR}/chronoscriber.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
  install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
          RENAME changelog.Debian.gz)
  install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME chronoscriber)

  # The release number after the version, as the changelog's first line has it.
  file(STRINGS ${PROJECT_SOURCE_DIR}/changelog top LIMIT_COUNT 1)
  if(NOT top MATCHES "^chronoscriber \\(${PROJECT_VERSION}-([0-9]+)\\)")
    message(FATAL_ERROR "changelog: the first entry is not for ${PROJECT_VERSION}-N: ${top}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
  set(CPACK_RPM_PACKAGE_RELEASE ${CMAKE_MATCH_1})

  set(CPACK_GENERATOR DEB)
  find_program(RPMBUILD rpmbuild)
  if(RPMBUILD)
    list(APPEND CPACK_GENERATOR RPM)
  endif()
endif()

set(CPACK_PACKAGE_NAME chronoscriber)
set(CPACK_PACKAGE_VENDOR "chronoscriber maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "timestamp every line piped in, as a two-column CSV record")
# Wrapped as Debian wants a long description, each line under 80 columns.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "chronoscriber stands at the end of a pipe and writes every line it reads\n"
  "as a record of two double-quoted fields, the local time the line arrived\n"
  "and the line itself, separated by a comma and ended by CR LF. Switches\n"
  "keep one token of each line, cut its first characters, or, in ping mode,\n"
  "keep only the round-trip time of a ping reply; records go to standard\n"
  "output or to a file that other writers are locked out of.")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "${CHRONOSCRIBER_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
# Folders the system owns, not this package.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
  /usr/share/man /usr/share/man/man1 /usr/share/lintian /usr/share/lintian/overrides)
include(CPack)
