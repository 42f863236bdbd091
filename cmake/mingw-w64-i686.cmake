# Cross build for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686-posix): the
# lab PCs that still run 32-bit Windows 7 or 10.
#
#   cmake -S . -B build-mingw-i686 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR x86)
set(MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
