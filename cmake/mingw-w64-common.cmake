# What both Windows cross builds share (cmake/mingw-w64.cmake for x86_64,
# cmake/mingw-w64-i686.cmake for i686): Debian's MinGW-w64 with the POSIX thread model, which
# std::thread and std::mutex need. Only what needs no Qt is built; the test programs run
# under Wine (scripts/wine-tests.sh). MINGW_TRIPLE names the target.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian has no Qt for MinGW: the window and its tools stay out.
set(WITH_QT OFF CACHE BOOL "Build the window, the lamp control and the tools (Qt 6)")

# The C++ runtime and the thread library linked in: the programs need no MinGW DLL beside
# them, on Windows or under Wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Test discovery and CTest run the programs under Wine, in the environment the caller set
# up (scripts/wine-tests.sh makes a throw-away prefix of the matching kind).
find_program(WINE_PROGRAM wine)
if(WINE_PROGRAM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE_PROGRAM})
endif()
