#!/usr/bin/env bash
# The Windows build and its tests: velmorat.exe and the unit tests built
# with mingw-w64 and run under wine, then the real velmorat.exe under wine
# against a register played on a pseudo-terminal (ESC, NAK sequences,
# silence), driven from a Linux-side test program.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --workflow --preset windows

cmake -S . -B build/wine-e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORAT_WINDOWS_BINARY="$PWD/build/windows/app/velmorat.exe" -DVELMORAT_BUILD_BENCHMARKS=OFF
cmake --build build/wine-e2e --target velmorat_windows_tests
# A start that wine itself fails is tried again; a fault of the driver fails
# every time.
ctest --test-dir build/wine-e2e -R WineExchange --output-on-failure --repeat until-pass:2
