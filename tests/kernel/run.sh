#!/usr/bin/env bash
# The driver on the kernel's own serial drivers: boots Debian's kernel under
# QEMU with an initramfs of busybox, the static driver and guest_init.sh,
# and runs the cases of cases.sh on two register lines side by side:
#   /dev/ttyS1    the 8250 driver on QEMU's 16550A
#   /dev/ttyUSB0  ftdi_sio on QEMU's FTDI adapter behind an xHCI controller
# The register's end of each line is velmorat-sim on the line's telnet
# socket. The guest reports every run on its console; this script compares
# the exit status, KASA.ERR, the trace and the simulator's journal with
# what each exchange must show.
#
# Usage: run.sh DRIVER SIMULATOR
#   VELMORAT_KERNEL_CACHE         the unpacked kernel package (default
#                                 build/debian-kernel, as fetch_kernel.sh
#                                 leaves it)
#   VELMORAT_KERNEL_TEST_REQUIRED=1  a missing QEMU or kernel fails instead
#                                 of skipping (CI)
#   VELMORAT_KERNEL_TEST_KVM=1    KVM instead of TCG
# Exit status 0 when every case holds, 77 when skipped, 1 otherwise.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
driver=${1:?usage: run.sh DRIVER SIMULATOR}
simulator=${2:?usage: run.sh DRIVER SIMULATOR}
cache=${VELMORAT_KERNEL_CACHE:-$here/../../build/debian-kernel}
started=$(date +%s.%N)

# TCG boots in a few seconds; the two lines' runs take one answer window
# (25 s) and a little more. The bound is for a guest that hangs.
readonly qemu_limit_seconds=130

# Seconds of the day of a trace line's time stamp; seconds from A to B.
seconds_of() { awk '{ split($5, t, ":"); printf "%.6f\n", t[1] * 3600 + t[2] * 60 + t[3] }'; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { d = b - a; if (d < 0) d += 86400; printf "%.6f\n", d }'; }

not_here() {
  if [[ ${VELMORAT_KERNEL_TEST_REQUIRED:-} == 1 ]]; then
    echo "kernel test: $1; it may not be skipped here" >&2
    exit 1
  fi
  echo "SKIP: kernel test: $1"
  exit 77
}

command -v qemu-system-x86_64 >/dev/null ||
  not_here "qemu-system-x86_64 is missing (apt-get install qemu-system-x86)"
command -v cpio >/dev/null || not_here "cpio is missing (apt-get install cpio)"
busybox=/bin/busybox
file -L "$busybox" 2>/dev/null | grep -q 'statically linked' ||
  not_here "no static busybox at $busybox (apt-get install busybox-static)"

# Debian's kernel: the unpacked package in the cache, or the running one
# when it is Debian's and readable.
kernel="" modules=""
for candidate in "$cache"/unpacked/boot/vmlinuz-*; do
  version=${candidate##*/vmlinuz-}
  if [[ -r $candidate && -r $cache/unpacked/lib/modules/$version/modules.dep ]]; then
    kernel=$candidate modules=$cache/unpacked/lib/modules/$version
  fi
done
if [[ -z $kernel ]] && grep -q Debian /proc/version 2>/dev/null; then
  version=$(uname -r)
  if [[ -r /boot/vmlinuz-$version && -r /lib/modules/$version/modules.dep ]]; then
    kernel=/boot/vmlinuz-$version modules=/lib/modules/$version
  fi
fi
[[ -n $kernel ]] ||
  not_here "no Debian kernel in $cache (run tests/kernel/fetch_kernel.sh $cache)"

if ! file -L "$driver" | grep -q 'statically linked'; then
  echo "kernel test: $driver is not statically linked: run the test of the default build" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/velmorat-kernel.XXXXXX")
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 1" TERM INT HUP

# shellcheck source-path=SCRIPTDIR source=cases.sh
. "$here/cases.sh"

# --- the initramfs -----------------------------------------------------------

root=$work/root
mkdir -p "$root"/{bin,dev,proc,sys,modules}
cp "$busybox" "$root/bin/busybox"
cp "$driver" "$root/velmorat"
cp "$here/guest_init.sh" "$root/init"
cp "$here/cases.sh" "$root/cases.sh"
chmod 755 "$root/init" "$root/velmorat"

# Each module after the ones it needs: modules.dep lists a module's
# dependencies with the ones it needs first at the end (as modprobe reads it).
load_order=()
add_module() {
  local path=$1 known
  for known in "${load_order[@]}"; do [[ $known == "$path" ]] && return; done
  load_order+=("$path")
}
for wanted in xhci-pci ftdi_sio e1000; do
  entry=$(grep -E "(^|/)$wanted\\.ko(\\.[a-z]+)?:" "$modules/modules.dep") ||
    not_here "$modules/modules.dep has no $wanted"
  read -r -a needed <<<"${entry#*:}"
  for ((i = ${#needed[@]} - 1; i >= 0; i--)); do add_module "${needed[i]}"; done
  add_module "${entry%%:*}"
done
for path in "${load_order[@]}"; do
  name=${path##*/}
  case $name in
    *.ko.xz) xz -dc "$modules/$path" >"$root/modules/${name%.xz}" ;;
    *.ko.zst) zstd -qdc "$modules/$path" >"$root/modules/${name%.zst}" ;;
    *.ko.gz) gzip -dc "$modules/$path" >"$root/modules/${name%.gz}" ;;
    *) cp "$modules/$path" "$root/modules/$name" ;;
  esac || not_here "cannot unpack $path"
  name=${name%.xz} name=${name%.zst} name=${name%.gz}
  echo "$name" >>"$root/modules/load_order"
done
# ser2net for the network case: the program, what ldd lists for it and for
# the gensio modules it loads at run time from a directory of their own
# (the network, Telnet and serial ones), and its configuration. Without
# ser2net on the host the guest has no network case, and the check says so.
ser2net=$(command -v ser2net || true)
network_port=""
if [[ -n $ser2net ]]; then
  gensio_modules=$(dirname "$(find /usr/libexec /usr/lib -name libgensio_serialdev.so 2>/dev/null | head -n 1)")
  wanted_files=("$ser2net")
  for module in net serialdev telnet; do wanted_files+=("$gensio_modules/libgensio_$module.so"); done
  for file in "${wanted_files[@]}"; do
    mkdir -p "$root$(dirname "$file")"
    cp -L "$file" "$root$file"
    while read -r library; do
      mkdir -p "$root$(dirname "$library")"
      cp -L "$library" "$root$library"
    done < <(ldd "$file" | grep -oE '/[^ ]+' | sort -u)
  done
  mkdir -p "$root/etc"
  # The configuration the documentation shows, on the guest's ttyS1, over
  # RFC 2217, open to the forwarded port.
  sed 's|accepter: tcp,127.0.0.1,3333|accepter: telnet(rfc2217),tcp,0.0.0.0,3333|; s|serialdev,/dev/ttyS0,|serialdev,/dev/ttyS1,|' \
    "$here/../../docs/ser2net.yaml" >"$root/etc/ser2net.yaml"
  grep -q 'telnet(rfc2217),tcp,0.0.0.0,3333' "$root/etc/ser2net.yaml" && grep -q '/dev/ttyS1' "$root/etc/ser2net.yaml" ||
    { echo "kernel test: docs/ser2net.yaml no longer has the accepter and device this test puts in" >&2; exit 1; }
  # A free port on the host for QEMU to forward to the guest's 3333.
  network_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
fi
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$work/initramfs.gz"

# --- the guest and the register's ends ---------------------------------------

accel=(-accel tcg)
[[ ${VELMORAT_KERNEL_TEST_KVM:-} == 1 ]] && accel=(-accel kvm -cpu host)
console=$work/console.log
: >"$console"
qemu_started=$(date +%s.%N)
timeout --kill-after=5 "$qemu_limit_seconds" qemu-system-x86_64 \
  -nodefaults -no-user-config -machine q35 "${accel[@]}" -m 256 -smp 1 \
  -display none -no-reboot \
  -kernel "$kernel" -initrd "$work/initramfs.gz" \
  -append "console=ttyS0 quiet loglevel=1 panic=-1" \
  -chardev file,id=console,path="$console" -serial chardev:console \
  -chardev socket,id=uart,path="$work/ttyS1.sock",server=on,wait=off,telnet=on \
  -serial chardev:uart \
  -device qemu-xhci \
  -chardev socket,id=adapter,path="$work/ttyUSB0.sock",server=on,wait=off,telnet=on \
  -device usb-serial,chardev=adapter \
  ${network_port:+-netdev "user,id=network,restrict=on,hostfwd=tcp:127.0.0.1:$network_port-:3333"} \
  ${network_port:+-device e1000,netdev=network} \
  >"$work/qemu.out" 2>&1 &
qemu=$!
pids+=("$qemu")
sims=()
for line in ttyS1 ttyUSB0; do
  "$simulator" --telnet "$work/$line.sock" --answer "$kernel_answers" --json \
    >"$work/sim-$line.json" 2>"$work/sim-$line.err" &
  sims+=($!)
  pids+=($!)
done

# The boot is over when the guest reports its devices. Once the guest's
# ser2net listens, the host's driver sends one article over RFC 2217.
boot_seconds=""
network_status=""
network_dir=$work/network
mkdir -p "$network_dir"
while kill -0 "$qemu" 2>/dev/null; do
  if [[ -z $boot_seconds ]] && grep -q '^@ devices' "$console"; then
    boot_seconds=$(elapsed "$qemu_started" "$(date +%s.%N)")
  fi
  if [[ -z $network_status ]] && tr -d '\r' <"$console" | grep -q '^@ network ready'; then
    (cd "$network_dir" && VELMORAT_COM2="rfc2217://127.0.0.1:$network_port" \
      VELMORAT_TRACE="$network_dir/trace" timeout 60 "$driver" "$network_command" \
      </dev/null >"$network_dir/stdout" 2>"$network_dir/stderr")
    network_status=$?
  fi
  sleep 0.1
done
wait "$qemu"
qemu_status=$?
# The simulators end when QEMU closes their sockets.
for sim in "${sims[@]}"; do
  for _ in $(seq 50); do kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
done

# --- the checks --------------------------------------------------------------

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

report=$work/report
tr -d '\r' <"$console" | grep '^@ ' | cut -c3- >"$report"
if [[ $qemu_status -ne 0 ]] || ! grep -q '^end$' "$report"; then
  echo "kernel test: the guest did not end by itself (QEMU exit status $qemu_status, 124: its timeout)"
  echo "--- the guest's console, last lines:"
  tail -n 40 "$console"
  echo "--- QEMU:"
  cat "$work/qemu.out"
  exit 1
fi
grep -q '^devices /dev/ttyS1 /dev/ttyUSB0' "$report" ||
  fail "the guest has not both lines: $(grep '^devices' "$report")"
while read -r problem; do fail "guest: $problem"; done < <(grep -E '^insmod|still running' "$report")

# The frames as the register must receive them, CR aside.
declare -A frame_of=(
  ["2;2;1;Thank you"]="02FE3130303020202020202020202020202020554F59204B4E4148543132353E03"
  ["0;2;1;1;20;3"]="0431303030AF303030323030303030303336313C3903"
  ["1;2;1;133;22;Coca cola;5;2.25;0;3;1;1;1"]="02AF3130303033333120202020202020202020303030303232202020202020202020202020202020414C4F432041434F43353232303030303030303035303030303030313130313330303030303235373903"
)
spaced() { sed 's/../& /g; s/ $//' <<<"$1"; }

# What each case must show: transmissions, the register's answers as the
# driver's trace gives them, the outcome and the record.
readonly record_hex=203230200d0a # " 20 " CR LF
declare -A transmissions_of=([text]=3 [closing]=7 [article]=1 [silence]=1 [burst]=2 [break]=1 [refused]=0)
declare -A received_of=(
  [text]="15 15 1B" [closing]="15 15 15 15 15 15 15" [article]="1B" [silence]=""
  [burst]="15 1B" [refused]=""
  # The 8250 driver marks the break (PARMRK): the read fails with 57, the
  # damaged byte reads as 0x80, neither is an answer, the ESC behind them
  # accepts.
  ["ttyS1 break"]="failed:57 80 1B"
  # ftdi_sio hands on no break from QEMU's adapter: the ESC alone arrives.
  ["ttyUSB0 break"]="1B"
)
declare -A outcome_of=(
  [text]=accepted [closing]="not accepted: the register refused the frame 7 times"
  [article]=accepted [silence]="not accepted: no answer within the window after the latest transmission"
  [burst]=accepted [break]=accepted [refused]="nothing sent: price \"2,25\" is not a number"
)


summary=()
for line in ttyS1 ttyUSB0; do
  grep -q "^$line done$" "$report" || fail "$line: the guest did not finish its cases"
  expected_raw=()
  while IFS='|' read -r name command; do
    status=$(awk -v l="$line" -v n="$name" '$1 == l && $2 == n && $3 == "status" { print $4, $6 }' "$report")
    trace=$(grep "^$line $name trace " "$report")
    messages=$(cut -d' ' -f7- <<<"$trace")
    record_wanted=none
    [[ ${outcome_of[$name]} == accepted ]] || record_wanted=$record_hex
    [[ $status == "0 $record_wanted" ]] ||
      fail "$line $name: exit status and record are \"$status\", not \"0 $record_wanted\""

    # Every transmission byte for byte as the driver queued it, CR included.
    frame=${frame_of[$command]:-}
    sent=$(grep -E '^(sent|resend [0-9]+): ' <<<"$messages" | sed -E 's/^(sent|resend [0-9]+): //')
    count=$(grep -c . <<<"$sent")
    [[ $count -eq ${transmissions_of[$name]} ]] ||
      fail "$line $name: $count transmissions, not ${transmissions_of[$name]}"
    if [[ $count -gt 0 ]]; then
      while read -r other; do
        fail "$line $name: sent \"$other\""
      done < <(grep -vxF "$(spaced "$frame") 0D" <<<"$sent")
      for ((i = 0; i < count; i++)); do expected_raw+=("$frame"); done
    fi

    answers=$(sed -nE 's/^received: ([0-9A-F]{2}).*/\1/p; s/^read failed: ([0-9]+) .*/failed:\1/p' <<<"$messages" |
      xargs)
    wanted=${received_of[$line $name]:-${received_of[$name]}}
    [[ $answers == "$wanted" ]] || fail "$line $name: the driver took \"$answers\", not \"$wanted\""
    if [[ $name == refused ]]; then
      grep -qxF "$line $name stderr velmorat: ${outcome_of[$name]}" "$report" ||
        fail "$line $name: no \"${outcome_of[$name]}\" on standard error"
    elif [[ ${outcome_of[$name]} == accepted ]]; then
      grep -qxF accepted <<<"$messages" || fail "$line $name: the trace does not say \"accepted\""
    else
      # The reason and the record's fate, in the one line the caller hears.
      grep -qE "^COM[0-9]+: ${outcome_of[$name]}; KASA.ERR left$" <<<"$messages" ||
        fail "$line $name: the trace does not say \"COMn: ${outcome_of[$name]}; KASA.ERR left\""
    fi

    # When the outcome came: at once, or a window after the latest
    # transmission; after an accepted answer the close's drain.
    last_sent=$(grep -E ' (sent|resend [0-9]+): ' <<<"$trace" | tail -n 1 | seconds_of)
    timing=""
    case $name in
      closing | silence)
        written=$(grep ' KASA.ERR written$' <<<"$trace" | seconds_of)
        wait_seconds=$(elapsed "$last_sent" "$written")
        timing="KASA.ERR $(printf %.3f "$wait_seconds") s after the last transmission"
        if [[ $name == closing ]]; then
          awk -v s="$wait_seconds" 'BEGIN { exit !(s < 2) }' || fail "$line $name: $timing, not at once"
        else
          awk -v s="$wait_seconds" 'BEGIN { exit !(s >= 25 && s < 27) }' ||
            fail "$line $name: $timing, not the 25-s window"
        fi
        ;;
      refused) ;;
      *)
        accepted=$(grep ' accepted$' <<<"$trace" | seconds_of)
        ended=$(grep ' exit status 0$' <<<"$trace" | seconds_of)
        drain=$(elapsed "$accepted" "$ended")
        timing="drain $(awk -v d="$drain" 'BEGIN { printf "%.1f", d * 1000 }') ms"
        # The queue is empty at once (QEMU carries the bytes at once): the
        # close waits two character times for the UART, and not its 1-s bound.
        awk -v d="$drain" 'BEGIN { exit !(d >= 2.0 / 960 && d < 1.0) }' ||
          fail "$line $name: $timing after the accepted answer"
        ;;
    esac
    summary+=("$(printf '%-8s %-8s %d transmission(s), %s%s' "$line" "$name" "$count" \
      "${outcome_of[$name]}" "${timing:+; $timing}")")
  done <<<"$kernel_cases"

  # The network case's article reaches the register on ttyS1 after the
  # line's own cases.
  [[ $line == ttyS1 && -n $network_port ]] && expected_raw+=("${frame_of[$network_command]}")

  # The register's side: the same frames, in the same order, and no other.
  # The simulator reports a transmission when its CR arrives (these are far
  # below its 1024-byte cut), so each of them came with its CR.
  mapfile -t received_raw < <(grep -o '"raw":"[0-9A-F]*"' "$work/sim-$line.json" | cut -d'"' -f4)
  [[ "${received_raw[*]}" == "${expected_raw[*]}" ]] ||
    fail "$line: the register received ${#received_raw[@]} frames, not the ${#expected_raw[@]} sent: ${received_raw[*]}"
  grep -q '"summary"' "$work/sim-$line.json" || fail "$line: the simulator did not end with its summary"
  [[ ! -s $work/sim-$line.err ]] || fail "$line: simulator: $(cat "$work/sim-$line.err")"
done

# The wiring check on each line: status 0, no record, and one line a step
# of what the open found (the frames above show that it sent nothing).
for line in ttyS1 ttyUSB0; do
  check=$(awk -v l="$line" '$1 == l && $2 == "check" && $3 == "status" { print $4, $6 }' "$report")
  [[ $check == "0 none" ]] || fail "$line --check: exit status and record are \"$check\", not \"0 none\""
  told=$(grep "^$line check stderr " "$report" | cut -d' ' -f4-)
  wanted="velmorat: COM2: /dev/$line: opened
velmorat: COM2: 9600 8N1, no flow control: read back
velmorat: COM2: DTR on, RTS off
velmorat: COM2: check passed: a run can use /dev/$line"
  [[ $told == "$wanted" ]] || fail "$line --check told: $told"
  summary+=("$(printf '%-8s %-8s %s' "$line" "--check" "$(tail -n 1 <<<"$told")")")
done

# DTR and RTS of ttyS1 as the 8250 driver holds them: DTR on and RTS off
# while the driver has the line open, both off before and after.
modem() { awk -v w="$1" '$1 == "ttyS1" && $2 == "modem" && $3 == w { $1 = $2 = $3 = ""; print }' "$report" | xargs; }
[[ $(modem closed) == "" ]] || fail "ttyS1 before the run: $(modem closed)"
[[ $(modem open) == "DTR" ]] || fail "ttyS1 while the driver waits: \"$(modem open)\", not DTR on and RTS off"
[[ $(modem after) == "" ]] || fail "ttyS1 after the run: $(modem after)"
# The 8250 driver counted the register's break.
serial=$(grep '^ttyS1 serial ' "$report")
grep -q ' brk:1 ' <<<"$serial" || fail "ttyS1: the 8250 driver counted no break: $serial"

# The network case: accepted over RFC 2217 through ser2net on ttyS1, with
# DTR on and RTS off from the driver's settings until the connection ended.
network_modem=""
if [[ -z $network_port ]]; then
  fail "network: ser2net is not installed on the host (apt-get install ser2net)"
else
  grep -q '^network connected yes$' "$report" || fail "network: the guest saw no connection: $(grep '^network' "$report" | xargs)"
  [[ $network_status == 0 && ! -e $network_dir/KASA.ERR ]] ||
    fail "network: exit status \"$network_status\", KASA.ERR $([[ -e $network_dir/KASA.ERR ]] && echo left || echo none): $(cat "$network_dir/stderr")"
  grep -q ' accepted$' "$network_dir/trace" 2>/dev/null || fail "network: the trace does not say \"accepted\""
  network_modem=$(sed -n 's/^network modem //p' "$report" | paste -sd ',')
  # The states the guest saw in order; the last one while connected is the
  # driver's, and after the close ser2net has dropped both.
  while_connected=$(sed -n 's/^network modem //p' "$report" | grep -v '^after' | tail -n 1)
  [[ $while_connected == DTR ]] || fail "network: ttyS1 while connected: \"$while_connected\", not DTR on and RTS off ($network_modem)"
  [[ $(sed -n 's/^network modem after *//p' "$report") == "" ]] || fail "network: ttyS1 after the connection: $network_modem"
fi

finished=$(date +%s.%N)
echo "Boot: ${boot_seconds:-?} s until the guest had both lines; in all $(elapsed "$started" "$finished") s."
echo "ttyS1 modem lines while open: $(modem open) (RTS off); ${serial#ttyS1 serial }"
echo "network: article over RFC 2217 through the guest's ser2net on ttyS1, status ${network_status:-?}; modem lines seen: $network_modem"
printf '%s\n' "${summary[@]}"
for line in ttyS1 ttyUSB0; do
  echo "$line break case: $(awk -v l="$line" '$1 == l && $2 == "break" && $3 == "trace" { $1 = $2 = $3 = $4 = $5 = $6 = ""; print }' "$report" |
    grep -E 'received|read failed|accepted' | xargs | sed 's/ velmorat/;/g')"
done
if ((failures > 0)); then
  echo "kernel test: $failures check(s) failed"
  exit 1
fi
echo "kernel test: every case held on ttyS1 and ttyUSB0"
