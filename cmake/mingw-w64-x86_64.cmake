# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread model, which
# std::thread needs). Libraries are looked for only in the sysroot and in the folders that
# VELBROOK_WINDOWS_PREFIX lists (separated by ;), where scripts/build-windows.sh builds the
# ones Debian has no Windows package of.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELBROOK_MINGW_HOST x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELBROOK_MINGW_HOST}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELBROOK_MINGW_HOST}-g++-posix)
set(CMAKE_RC_COMPILER ${VELBROOK_MINGW_HOST}-windres)
set(CMAKE_AR ${VELBROOK_MINGW_HOST}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELBROOK_MINGW_HOST}-gcc-ranlib-posix CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VELBROOK_MINGW_HOST} $ENV{VELBROOK_WINDOWS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs run under Wine when a build step or a test runs one.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
