#!/bin/busybox sh
# The guest's /init: loads the USB adapter's and the network card's
# modules, runs the cases of cases.sh on both register lines side by side
# (so that their silent windows overlap), then serves ttyS1 with ser2net
# for the host's run over the network, reports each run on the console and
# powers off, on every path.
/bin/busybox mkdir -p /usr/bin /usr/sbin /sbin
/bin/busybox --install -s
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /tmp /results

report() { echo "@ $*"; }

# The adapter's modules, in the order their modules.dep asks for.
while read -r module; do
  insmod "/modules/$module" || report "insmod $module failed"
done </modules/load_order

# shellcheck source-path=SCRIPTDIR source=cases.sh
. /cases.sh

# The modem lines of ttyS1 as the 8250 driver holds them.
modem_lines() { grep '^1:' /proc/tty/driver/serial | grep -o 'RTS\|DTR' | tr '\n' ' '; }

# One line's runs, one after the other; the results go to a file of the
# line's own, shown when both lines are through.
run_line() {
  line=$1
  out=/results/$line
  echo "$kernel_cases" | while IFS='|' read -r name command; do
    dir=/runs/$line/$name
    mkdir -p "$dir"
    cd "$dir" || continue
    if [ "$line" = ttyS1 ] && [ "$name" = silence ]; then
      echo "$line modem closed $(modem_lines)" >>"$out"
      VELMORAT_COM2=/dev/$line VELMORAT_TRACE=$dir/trace /velmorat "$command" </dev/null >"$dir/stdout" 2>"$dir/stderr" &
      driver=$!
      # Well inside the window: the driver holds the line open and waits.
      sleep 3
      echo "$line modem open $(modem_lines)" >>"$out"
      wait "$driver"
      status=$?
      echo "$line modem after $(modem_lines)" >>"$out"
    else
      VELMORAT_COM2=/dev/$line VELMORAT_TRACE=$dir/trace /velmorat "$command" </dev/null >"$dir/stdout" 2>"$dir/stderr"
      status=$?
    fi
    record=none
    [ -e KASA.ERR ] && record=$(od -An -tx1 KASA.ERR | tr -d ' \n')
    echo "$line $name status $status record $record" >>"$out"
    [ -e trace ] && sed "s/^/$line $name trace /" trace >>"$out"
    sed "s/^/$line $name stderr /" stderr >>"$out"
  done
  # The wiring check on the same line, after its cases: what the open
  # found, nothing sent, no record.
  dir=/runs/$line/check
  mkdir -p "$dir"
  cd "$dir" || return
  VELMORAT_COM2=/dev/$line /velmorat --check 2 </dev/null >"$dir/stdout" 2>"$dir/stderr"
  status=$?
  record=none
  [ -e KASA.ERR ] && record=present
  echo "$line check status $status record $record" >>"$out"
  sed "s/^/$line check stderr /" stderr >>"$out"
  echo "$line done" >>"$out"
}

# The adapter shows up once the host side has connected to its socket.
for _ in $(seq 200); do
  [ -e /dev/ttyUSB0 ] && break
  sleep 0.1
done
report "devices $(for device in /dev/ttyS1 /dev/ttyUSB0; do [ -e "$device" ] && printf "%s " "$device"; done)"

if [ -e /dev/ttyUSB0 ]; then
  run_line ttyS1 &
  first=$!
  run_line ttyUSB0 &
  second=$!
  # A run that never ends must not keep the guest up: the host's timeout
  # is the last resort, this is the first.
  ( sleep 100; report "cases still running after 100 s"; poweroff -f ) &
  wait "$first"
  wait "$second"
fi
for line in ttyS1 ttyUSB0; do
  [ -e "/results/$line" ] && sed 's/^/@ /' "/results/$line"
done

# Whether a client's connection to ser2net's port stands.
established() { netstat -tn 2>/dev/null | grep -q ':3333 .*ESTABLISHED'; }

# The same UART behind ser2net: the host's driver connects over RFC 2217
# through QEMU's forwarded port and sends one article. The modem lines are
# read until the connection ends: DTR on and RTS off from the driver's
# settings while it lasts, both off once ser2net has closed the device.
network_case() {
  ifconfig lo 127.0.0.1 up
  ifconfig eth0 10.0.2.15 netmask 255.255.255.0 up || { report "network no eth0"; return; }
  mkdir -p /var/lock /run/lock
  /usr/sbin/ser2net -n -d -c /etc/ser2net.yaml >/tmp/ser2net.log 2>&1 &
  ser2net=$!
  for _ in $(seq 50); do
    netstat -ltn 2>/dev/null | grep -q ':3333 ' && break
    sleep 0.1
  done
  netstat -ltn 2>/dev/null | grep -q ':3333 ' || { report "network ser2net did not listen"; sed 's/^/@ network ser2net /' /tmp/ser2net.log; return; }
  report "network ready"
  seen="" connected=no
  for _ in $(seq 400); do
    if established; then
      connected=yes
      state=$(modem_lines | xargs)
      # The driver ends its connection with a reset and ser2net closes the
      # device at once, so a reading taken after the check above may already
      # be of the closed line: it counts only when the connection still
      # stood after it.
      if established && [ "$state" != "$seen" ]; then
        report "network modem ${state:-none}"
        seen=$state
      fi
    elif [ $connected = yes ]; then
      sleep 0.2
      report "network modem after $(modem_lines | xargs)"
      break
    fi
    sleep 0.05
  done
  report "network connected $connected"
  kill "$ser2net" 2>/dev/null
  sed 's/^/@ network ser2net /' /tmp/ser2net.log
}
[ -x /usr/sbin/ser2net ] && network_case
grep '^1:' /proc/tty/driver/serial | sed 's/^/@ ttyS1 serial /'
report "end"
poweroff -f
