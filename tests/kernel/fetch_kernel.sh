#!/usr/bin/env bash
# Fetches Debian's kernel package for the kernel test into CACHE (default
# build/debian-kernel) with apt-get download, unpacks it there with
# dpkg-deb -x and writes its modules.dep (the package leaves that to its
# installation). Nothing is installed: the machine's own kernel stays as
# it is. A cache that already holds the package apt names is kept.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${1:-$here/../../build/debian-kernel}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

sudo=""
[[ $(id -u) -eq 0 ]] || sudo=sudo
# The meta package names the versioned one, linux-image-VERSION-amd64.
package_of() { apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-/ { print $2; exit }'; }
package=$(package_of)
if [[ -z $package ]]; then
  $sudo apt-get update
  package=$(package_of)
fi
[[ -n $package ]] || { echo "apt knows no linux-image-amd64" >&2; exit 1; }
version=${package#linux-image-}

if [[ ! -e $cache/unpacked/boot/vmlinuz-$version ]]; then
  rm -rf "$cache/unpacked" "$cache"/linux-image-*.deb
  # Lists older than the archive may name a package it no longer holds.
  if ! (cd "$cache" && apt-get download "$package"); then
    $sudo apt-get update
    package=$(package_of) version=${package#linux-image-}
    (cd "$cache" && apt-get download "$package")
  fi
  dpkg-deb -x "$cache"/"$package"_*.deb "$cache/unpacked.new"
  mv "$cache/unpacked.new" "$cache/unpacked"
fi
[[ -e $cache/unpacked/lib/modules/$version/modules.dep ]] ||
  busybox depmod -b "$cache/unpacked" "$version"
echo "kernel $version in $cache/unpacked"
