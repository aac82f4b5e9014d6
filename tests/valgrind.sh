#!/usr/bin/env bash
# Runs the end-to-end test program under valgrind, following every child it
# starts, so that each run of the real driver is checked as well as the
# tests around it. The 25-second cases are left out: under valgrind they
# would only wait longer and add nothing that the short cases do not show.
#
#   tests/valgrind.sh [build directory, default build/default] [gtest filter]
#
# Exits non-zero when a test fails, when any process of the run reports a
# memory error or a definite leak, or when no run of the driver was checked
# at all. The logs stay in the directory it names at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/default}
# Left out: the cases that wait out a 25-second window; the signal tables,
# which time each ending to 0.2 s and read a stopped run's pending signals,
# and the signal that must fall between a NAK and its resend (valgrind holds
# a signal until its own next scheduling point); the kill table, whose
# moments are spread over a run's length and which checks no memory that
# the other cases do not; the records and the devices of a run as another user (setpriv),
# whose valgrind cannot write its log where this user's runs do; and the
# trace without /proc, which valgrind itself cannot start without; and the
# wiring check that must find the port still held by a run in the middle of
# its exchange, which a check slowed down by valgrind may reach only after
# that run. The same cases run without valgrind in every test workflow.
filter=${2:-'-AnswerWindow.*:*Slow*:SignalDecided.*:NakUnderSignal.*:RecordLaidDown.KilledAtAnyMoment*:RecordLaidDown.ARecordRewrittenInPlace*:RecordLaidDown.ARecordThatCannotBeRemoved*:TraceTargets.WithoutProc*:WiringCheck.WaitsForAPortAnotherRunHolds:ListPorts.APermissionProblem*:UnusableDevice.Permission*:UnusableDevice.APortHeld*'}
program=$build/tests/velmorat_e2e_tests
driver=$build/app/velmorat

for needed in "$program" "$driver"; do
  if [[ ! -x $needed ]]; then
    echo "no $needed: build it first (cmake --build $build)" >&2
    exit 2
  fi
done
if ! command -v valgrind >/dev/null; then
  echo "valgrind is not installed" >&2
  exit 2
fi

driver=$(realpath "$driver")
logs=$(mktemp -d "${TMPDIR:-/tmp}/velmorat-valgrind-XXXXXX")

set +e
# valgrind cannot run a set-user-ID program such as mount(8), which the
# tests of a read-only or full directory run to set up a mount of their own;
# python3 only reads the --json tests' reports back, and bash, with what the
# completion runs (sort, compgen's helpers), drives the completion tests:
# they are no programs of ours.
VELMORAT_TEST_TIME_SCALE=10 valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 \
  --trace-children=yes --trace-children-skip='*/mount,*/umount,*/python3,*/bash,*/sort' --log-file="$logs/%p.log" \
  "$program" --gtest_filter="$filter" --gtest_brief=1
tests_status=$?
set -e

# Each process leaves a log whose header names the program it ran. A
# process ended by a signal leaves no summary; that is no error of its own.
checked_drivers=0
failed_logs=()
for log in "$logs"/*.log; do
  command_line=$(grep -m1 -E '^==[0-9]+== Command: ' "$log" | sed -E 's/^==[0-9]+== Command: //' || true)
  if [[ $command_line == "$driver" || $command_line == "$driver "* ]]; then
    checked_drivers=$((checked_drivers + 1))
  fi
  if grep -qE '^==[0-9]+== ERROR SUMMARY: [1-9]' "$log"; then
    failed_logs+=("$log")
  fi
done

echo "valgrind: $(ls "$logs" | wc -l) processes checked, $checked_drivers of them runs of $driver"
status=0
if ((tests_status != 0)); then
  echo "valgrind: the tests failed (exit status $tests_status)"
  status=1
fi
if ((checked_drivers == 0)); then
  echo "valgrind: no run of the driver was checked; was the test program built against $driver?"
  status=1
fi
for log in "${failed_logs[@]}"; do
  echo "valgrind: errors in $log:"
  grep -E '^==[0-9]+== (Command:|ERROR SUMMARY:|Invalid|Conditional|Use of|Syscall param|[0-9,]+ bytes in .* definitely)' "$log" | head -20
  status=1
done
echo "valgrind: logs in $logs"
exit $status
