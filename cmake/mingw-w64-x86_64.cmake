# Cross build for 64-bit Windows with Debian's mingw-w64 (the POSIX-threads
# variant, which std::thread and GoogleTest need). The programs are linked
# statically so that velmorat.exe needs no DLL beyond those of Windows
# itself; tests run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMORAT_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMORAT_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMORAT_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMORAT_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMORAT_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Debian's wine64 package keeps the 64-bit loader out of PATH.
find_program(VELMORAT_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VELMORAT_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMORAT_WINE64})
endif()
# The test programs list their tests when ctest runs, so that building needs
# no wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# No prebuilt GoogleTest exists for this compiler; Debian's libgtest-dev
# ships the source, which the tests build for themselves.
set(VELMORAT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree to build for the tests")
