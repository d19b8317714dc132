# Cross-compiles the Win32 console build with Debian's mingw-w64 (x86_64, win32
# thread model: the program uses no threads, so no winpthread DLL is needed).
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NOMYX_MINGW x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${NOMYX_MINGW}-g++-win32 ${NOMYX_MINGW}-g++ REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${NOMYX_MINGW}-gcc-win32 ${NOMYX_MINGW}-gcc)
find_program(CMAKE_RC_COMPILER NAMES ${NOMYX_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NOMYX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
