#!/usr/bin/env bash
# The Windows build and its tests: velmorat.exe and the unit tests built
# with mingw-w64 and run under wine, then the real velmorat.exe under wine
# against a register played on a pseudo-terminal (ESC, NAK sequences,
# silence), driven from a Linux-side test program, and through ser2net on
# 127.0.0.1 to the simulator (socket:// and rfc2217:// ports). Each build
# folder has a wine prefix of its own, made when it is configured; ~/.wine
# is not used.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --workflow --preset windows

cmake -S . -B build/wine-e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMORAT_WINDOWS_BINARY="$PWD/build/windows/app/velmorat.exe" -DVELMORAT_BUILD_BENCHMARKS=OFF
cmake --build build/wine-e2e --target velmorat_windows_tests
# Once: a case that passes only when tried again is a failing case.
ctest --test-dir build/wine-e2e -R WineExchange --output-on-failure
# The network ports through ser2net, side by side: two of them wait out
# the 25-second window.
VELMORAT_NETWORK_TEST_REQUIRED=1 ctest --test-dir build/wine-e2e -R WineNetwork -j8 \
  --output-on-failure
