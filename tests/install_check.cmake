# Installs the build into a staging root under /usr, the way a package
# would, and checks that the program, its man page and its documents land
# in place and that the installed program is this version.
file(REMOVE_RECURSE "${STAGE}")
set(ENV{DESTDIR} "${STAGE}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix /usr
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

foreach(f usr/bin/chronoscriber usr/share/man/man1/chronoscriber.1.gz
          usr/share/doc/chronoscriber/copyright usr/share/doc/chronoscriber/changelog.Debian.gz)
  if(NOT EXISTS "${STAGE}/${f}")
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()

execute_process(COMMAND "${STAGE}/usr/bin/chronoscriber" --version
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT out STREQUAL "chronoscriber ${VERSION}\n")
  message(FATAL_ERROR "installed --version gave ${rc}: '${out}'")
endif()
