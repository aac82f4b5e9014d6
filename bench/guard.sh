#!/bin/sh
# The modem-line guard of CI: builds the driver and the end-to-end benchmark
# with the default preset and runs only the driver against the minimal C
# program on a line with modem lines, in interleaved pairs. Fails when the
# driver's ESC -> exit there is above 1.3x of the minimal program's plus
# the two character times the close owes the UART; reports without failing
# when the minimal program's own spread shows the machine too busy to
# judge. Takes a few seconds after the build. Arguments go to the benchmark
# (--runs N pairs, at least 25; --velmorat PATH).
set -eu
cd "$(dirname "$0")/.."
cmake --preset default >/dev/null
cmake --build --preset default --target velmorat_e2e_bench >/dev/null
exec build/default/bench/velmorat_e2e_bench --guard "$@"
