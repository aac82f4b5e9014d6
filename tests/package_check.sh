#!/usr/bin/env bash
# Builds the Debian package and checks that it carries both programs, their
# manual pages and the files every Debian package has, that the driver in it
# runs, that its changelog names the package's version, and that lintian
# finds no error in it (its warnings and notes are shown, not counted).
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset package >/dev/null 2>&1 || cmake --workflow --preset package
deb=$(ls -t build/default/packages/velmorat_*.deb | head -1)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
status=0
for file in ./usr/bin/velmorat ./usr/bin/velmorat-sim \
  ./usr/share/man/man1/velmorat.1.gz ./usr/share/man/man1/velmorat-sim.1.gz \
  ./usr/share/doc/velmorat/copyright ./usr/share/doc/velmorat/changelog.gz \
  ./usr/share/lintian/overrides/velmorat; do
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
if ! man -l "$root/usr/share/man/man1/velmorat.1.gz" 2>/dev/null | grep -q "^NAME"; then
  echo "man cannot read the packaged manual page"
  status=1
fi

# A release whose changelog still names the previous version would tell the
# user the wrong story about what they installed.
version=$(dpkg-deb -f "$deb" Version)
logged=$(zcat "$root/usr/share/doc/velmorat/changelog.gz" | dpkg-parsechangelog -l - -S Version)
if [[ $logged != "$version" ]]; then
  echo "packaging/changelog's latest entry is $logged, the package is $version"
  status=1
fi

lintian_output=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" || true)
[[ -n $lintian_output ]] && echo "$lintian_output"
if grep -q "^E: " <<<"$lintian_output"; then
  echo "lintian finds errors in $deb"
  status=1
fi

((status == 0)) && echo "package $deb: both programs, their manual pages, copyright and changelog; no lintian error"
exit "$status"
