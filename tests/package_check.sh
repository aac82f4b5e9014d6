#!/usr/bin/env bash
# Builds the Debian package and checks that it carries both programs and
# their manual pages, and that the driver in it runs.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset package >/dev/null 2>&1 || cmake --workflow --preset package
deb=$(ls -t build/default/packages/velmorat_*.deb | head -1)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
status=0
for file in ./usr/bin/velmorat ./usr/bin/velmorat-sim \
  ./usr/share/man/man1/velmorat.1 ./usr/share/man/man1/velmorat-sim.1; do
  if ! grep -qx -- "$file" <<<"$contents"; then
    echo "package $deb lacks $file"
    status=1
  fi
done

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
if ! "$root/usr/bin/velmorat" "?" | grep -q "^Syntax: VELMORAT"; then
  echo "the packaged driver does not show its usage screen"
  status=1
fi
((status == 0)) && echo "package $deb: both programs and their manual pages"
exit "$status"
