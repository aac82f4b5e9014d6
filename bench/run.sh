#!/bin/sh
# Builds the driver, the simulator and the end-to-end benchmark with the
# default preset and runs it: velmorat, the pyserial peer and the minimal C
# peer against a register on pseudo-terminals, velmorat and the minimal peer
# again on a line with modem lines, and, once the simulator can play the
# register at the wire's pace (--pace), the article exchange against it;
# and, when Debian's ser2net is installed, the driver and the minimal
# network peer through it on 127.0.0.1, raw TCP and RFC 2217.
# Arguments go to the benchmark (--runs N, --long-runs K, --no-long).
# It starts with the date, for the figures to be quoted with it, and ends by
# saying whether the machine was quiet enough for its figures to count, by
# the rule of bench/guard.sh: too busy when the minimal C program's own
# interquartile range is more than 50 % of its median (bench/README.md).
# Takes about two and a half minutes (the network ports about 40 s).
set -eu
cd "$(dirname "$0")/.."

if ! /usr/bin/python3 -c 'import serial' 2>/dev/null; then
  if [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null; then
    apt-get install -y python3-serial >/dev/null
  else
    echo "bench/run.sh: the pyserial peer needs Debian's python3-serial" \
         "(sudo apt-get install -y python3-serial)" >&2
    exit 1
  fi
fi

cmake --preset default >/dev/null
cmake --build --preset default --target velmorat_e2e_bench velmorat-sim
simulator=build/default/tools/sim/velmorat-sim
if "$simulator" --help 2>/dev/null | grep -q -- '--pace'; then
  set -- --paced-simulator "$simulator" "$@"
fi
ser2net=$(command -v ser2net || { [ -x /usr/sbin/ser2net ] && echo /usr/sbin/ser2net; } || true)
if [ -n "$ser2net" ]; then
  set -- --ser2net "$ser2net" "$@"
else
  echo "bench/run.sh: ser2net is not installed: the network ports are not measured" \
       "(sudo apt-get install -y ser2net)"
fi
echo "bench/run.sh: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
report=$(mktemp)
ended=$(mktemp)
trap 'rm -f "$report" "$ended"' EXIT
# The benchmark's own status, which the pipe through tee would hide.
{
  status=0
  build/default/bench/velmorat_e2e_bench --runs 300 --long-runs 3 "$@" || status=$?
  echo "$status" >"$ended"
} | tee "$report"
status=$(cat "$ended")
if grep -q "THE MACHINE WAS TOO BUSY" "$report"; then
  echo "bench/run.sh: the machine was too busy for these figures to count (the minimal C" \
       "program's spread above 50 % of its median); run it again when nothing else runs"
elif grep -q "quiet enough" "$report"; then
  echo "bench/run.sh: the machine was quiet enough for these figures to count"
fi
exit "$status"
