# Cross-compiles a native, statically linked chronoscriber.exe with
# mingw-w64 and runs its tests under wine:
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The -posix compiler, because GoogleTest needs std::mutex and the -win32
# thread model has none.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Copies of a size known only at run time (a line into the output block)
# are made in place with rep movsb, not by the C runtime's memcpy: msvcrt's
# takes 26 ns for a record's line under wine, where rep movsb takes 5, and
# with one per line that would be a third of the filter's own time.
set(CMAKE_CXX_FLAGS_INIT "-minline-all-stringops -mstringop-strategy=rep_byte")

# No runtime DLLs to ship or to find under wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
