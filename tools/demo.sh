#!/usr/bin/env bash
# Builds the driver and shows what a point-of-sale program sees of it
# without a register on the line: the usage screen and a quiet run.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
cmake --build --preset default --target velmorat >/dev/null
driver=build/default/app/velmorat

echo "== velmorat \"?\""
"$driver" "?"
echo
echo "== velmorat \"2;0;1;X\" (port 0: nothing to do)"
status=0
"$driver" "2;0;1;X" || status=$?
echo "exit status $status"
