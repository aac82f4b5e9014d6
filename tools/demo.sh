#!/usr/bin/env bash
# Builds the driver and the register simulator, and runs one short receipt
# through them, as a point-of-sale program would: an article, an article
# with a discount, a text line (which the register asks for once more) and
# the closing with payment. Shows the register's journal (amounts as money,
# qty x price of each line and their sum beside the payment), each run's
# outcome and how long it took at the wire's pace, and leaves nothing
# running.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset default >/dev/null
build_log=$(mktemp)
cmake --build --preset default --target velmorat velmorat-sim >"$build_log" || { cat "$build_log"; exit 1; }
rm -f "$build_log"
driver=$PWD/build/default/app/velmorat
simulator=$PWD/build/default/tools/sim/velmorat-sim

work=$(mktemp -d)
com2=$work/com2
simulator_pid=
cleanup() {
  [[ -n $simulator_pid ]] && kill "$simulator_pid" 2>/dev/null && wait "$simulator_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Five transmissions: the text line is refused once and sent again. The
# register keeps the wire's pace, 9600 baud, so each run takes as long as it
# would on a real line.
"$simulator" --link "$com2" --count 5 --answer esc,esc,nak:1,esc --pace &
simulator_pid=$!
for _ in $(seq 100); do [[ -e $com2 ]] && break; sleep 0.05; done

run() {
  local status=0 start end
  echo
  echo "\$ velmorat \"$1\""
  start=$(date +%s%N)
  (cd "$work" && VELMORAT_COM2=$com2 "$driver" "$1") || status=$?
  end=$(date +%s%N)
  sleep 0.05  # let the journal line of the last answer come out first
  local took="$(((end - start) / 1000000)) ms"
  if [[ -e $work/KASA.ERR ]]; then
    echo "=> exit status $status after $took, KASA.ERR left: the register did not accept"
    rm -f "$work/KASA.ERR"
  else
    echo "=> exit status $status after $took, accepted"
  fi
}

run "1;2;1;133;22;Coca cola;5;2.25;0;3;1;1;1"
run "1;2;1;207;22;Mineral water;2;0.85;-0.2;3;1;1;1"
run "2;2;1;Thank you"
run "0;2;1;1;20;3"

wait "$simulator_pid" || true
simulator_pid=
echo
echo "Usage screen: $driver \"?\""
