#!/usr/bin/env bash
# Builds the fuzz preset and runs every fuzz target for a bounded time.
# Exits non-zero on any finding: a crash, a sanitizer report, a timeout, or
# an oracle that disagrees. A finding is left in build/fuzz/findings/; copy
# it into tests/fuzz/corpus/<target>/ so that it stays a regression input.
#
#   tests/fuzz/run.sh [seconds per target, default 60]
#
# FUZZ_WORKERS sets how many processes each target runs in (default 2).
set -euo pipefail
cd "$(dirname "$0")/../.."

seconds=${1:-60}
workers=${FUZZ_WORKERS:-2}
targets=(parse_number_fuzz command_line_fuzz line_marks_fuzz frame_decoder_fuzz telnet_fuzz)

cmake --preset fuzz
cmake --build --preset fuzz

build=build/fuzz
findings=$build/findings
mkdir -p "$findings"
status=0
for target in "${targets[@]}"; do
  # New inputs go to a working corpus in the build tree; the seeds in the
  # repository are only read.
  work=$build/corpus/$target
  mkdir -p "$work"
  log=$build/$target.log
  dict=()
  [[ -f tests/fuzz/$target.dict ]] && dict=(-dict="tests/fuzz/$target.dict")
  echo "== $target: ${seconds}s on $workers cores"
  set +e
  "$build/tests/fuzz/$target" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -fork="$workers" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0 \
    -artifact_prefix="$findings/$target-" -print_final_stats=1 \
    "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1
  rc=$?
  set -e
  runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+|#[0-9]+' "$log" | tail -1 | grep -Eo '[0-9]+$' || true)
  if ((rc != 0)) || compgen -G "$findings/$target-*" >/dev/null; then
    echo "FAIL $target (exit $rc); see $log"
    grep -E -A3 '^FINDING: |ERROR: |runtime error' "$log" | grep -v NEW_FUNC | head -20 || true
    ls "$findings/$target-"* 2>/dev/null || true
    status=1
  else
    echo "ok   $target: ${runs:-?} executions"
  fi
done
exit "$status"
