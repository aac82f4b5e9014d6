#!/usr/bin/env bash
# Builds the two Debian packages and checks each: the files it carries, its
# control fields (the static driver depends on nothing, the simulator on
# its libraries; both name the homepage; the static driver names the
# Debian sources of the libraries it carries in Built-Using, and its
# copyright names their licences), that its documents over 4 KB are gzipped
# as Debian's tools do it, that its programs run and carry no debug
# information or compiler comments, that man reads its manual page, that
# its changelog names the package's version, and that lintian finds
# neither an error nor a warning in it. Then a packager's plain build, in a
# folder of its own made afresh: `cmake --install` leaves the lintian
# override out, and with BUILD_TESTING off only the two programs are
# built, without GoogleTest.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --workflow --preset package >/dev/null 2>&1 || cmake --workflow --preset package
packages=build/default/packages
status=0
fail() {
  echo "$*"
  status=1
}

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# package, then the files it must hold
declare -A holds=(
  [velmorat]="./usr/bin/velmorat ./usr/share/man/man1/velmorat.1.gz
    ./usr/share/doc/velmorat/copyright ./usr/share/doc/velmorat/changelog.gz
    ./usr/share/doc/velmorat/README.md.gz ./usr/share/doc/velmorat/NEWS.md.gz
    ./usr/share/lintian/overrides/velmorat
    ./usr/share/bash-completion/completions/velmorat"
  [velmorat-sim]="./usr/bin/velmorat-sim ./usr/share/man/man1/velmorat-sim.1.gz
    ./usr/share/doc/velmorat-sim/copyright ./usr/share/doc/velmorat-sim/changelog.gz"
)
version=$(sed -n 's/^project(velmorat VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

for package in velmorat velmorat-sim; do
  deb=$packages/${package}_${version}_amd64.deb
  if [[ ! -f $deb ]]; then
    fail "no package $deb"
    continue
  fi
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '/$')
  for file in ${holds[$package]}; do
    grep -qx -- "$file" <<<"$contents" || fail "$deb lacks $file"
  done
  # Nothing else: a file of the other package in this one would make the
  # two conflict on installation.
  while read -r file; do
    tr -s ' \n' '\n' <<<"${holds[$package]}" | grep -qxF -- "$file" || fail "$deb holds $file, which belongs to no list here"
  done <<<"$contents"

  [[ $(dpkg-deb -f "$deb" Homepage) == https://* ]] || fail "$deb names no homepage"
  [[ $(dpkg-deb -f "$deb" Section) == utils ]] || fail "$deb is not in section utils"
  depends=$(dpkg-deb -f "$deb" Depends Pre-Depends)
  if [[ $package == velmorat ]]; then
    [[ -z $depends ]] || fail "the static driver's package depends on something: $depends"
  else
    grep -q "libc6" <<<"$depends" || fail "$deb does not depend on the libraries it links: '$depends'"
  fi

  unpacked=$root/$package
  dpkg-deb -x "$deb" "$unpacked"

  # Debian's documents: the copyright as it is, anything else over 4 KB
  # gzipped with -9n (no name or time in the header, so the same sources
  # give the same package).
  while read -r document; do
    size=$(stat -c %s "$document")
    if [[ $document == *.gz ]]; then
      gzip -t "$document" || fail "$document is no gzip file"
      # The header's flags (byte 4) name no file, its time (bytes 5-8) is 0,
      # and byte 9 says the slowest, best compression.
      header=$(od -An -tx1 -j3 -N6 "$document" | tr -d ' \n')
      [[ $header == 000000000002 ]] || fail "$document was not gzipped with -9n (header $header)"
    elif [[ ${document##*/} != copyright ]] && ((size > 4096)); then
      fail "$document is over 4 KB ($size bytes) and not gzipped"
    fi
  done < <(find "$unpacked/usr/share/doc" -type f)
  program=$unpacked/usr/bin/$package
  sections=$(readelf -SW "$program")
  grep -qE '\.(comment|debug_[a-z]+) ' <<<"$sections" &&
    fail "$program keeps debug information or the compilers' .comment"

  man -l "$unpacked/usr/share/man/man1/$package.1.gz" 2>/dev/null | grep -q "^COPYRIGHT" ||
    fail "man cannot read $package's manual page, or it has no COPYRIGHT"

  # A release whose changelog still names the previous version would tell
  # the user the wrong story about what they installed.
  logged=$(zcat "$unpacked/usr/share/doc/$package/changelog.gz" | dpkg-parsechangelog -l - -S Version)
  [[ $logged == "$(dpkg-deb -f "$deb" Version)" ]] ||
    fail "packaging/changelog's latest entry is $logged, $deb is $(dpkg-deb -f "$deb" Version)"
  copyright=$unpacked/usr/share/doc/$package/copyright
  grep -q "^License: Expat" "$copyright" || fail "$package's copyright names no MIT (Expat) licence"
  if [[ $package == velmorat ]]; then
    # The static driver carries the C library and GCC's runtime: the
    # sources of the very versions it was linked with, and their licences.
    built_using=$(dpkg-deb -f "$deb" Built-Using)
    for archive in libc.a libstdc++.a libgcc.a; do
      owner=$(dpkg-query -S "$(realpath "$(g++ -print-file-name=$archive)")" | sed 's/:.*//')
      source=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' "$owner")
      grep -qF -- "$source" <<<"$built_using" ||
        fail "$deb's Built-Using '$built_using' does not name $source, whose $archive the driver carries"
    done
    grep -qE '^glibc \(= [^)]+\), gcc-[0-9]+ \(= [^)]+\)$' <<<"$built_using" ||
      fail "$deb's Built-Using is not the glibc and gcc sources: '$built_using'"
    for licence in "LGPL-2.1+" "GPL-3+ with GCC-Runtime-Library-3.1 exception"; do
      grep -qxF "License: $licence" "$copyright" || fail "$package's copyright has no licence $licence"
    done
    grep -qF "/usr/share/common-licenses/LGPL-2.1" "$copyright" &&
      grep -qF "/usr/share/common-licenses/GPL-3" "$copyright" &&
      grep -qF "GCC RUNTIME LIBRARY EXCEPTION" "$copyright" ||
      fail "$package's copyright does not point to the LGPL and GPL texts or lacks the runtime exception"
  fi

  lintian_output=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v "running with root privileges" || true)
  echo "lintian $deb:"
  [[ -n $lintian_output ]] && echo "$lintian_output"
  grep -qE "^[EW]: " <<<"$lintian_output" && fail "lintian finds errors or warnings in $deb"
done

driver=$root/velmorat/usr/bin/velmorat
if [[ -x $driver ]]; then
  "$driver" "?" | grep -q "^Syntax: VELMORAT" || fail "the packaged driver does not show its usage screen"
  "$driver" --version | sed -n 3p | grep -q "MIT licence" || fail "the packaged driver's --version names no licence"
fi
simulator=$root/velmorat-sim/usr/bin/velmorat-sim
if [[ -x $simulator ]]; then
  "$simulator" --version | grep -qx "velmorat-sim $version" || fail "the packaged simulator does not tell its version"
fi

# The override is for lintian on the package, not for a prefix of the
# user's own.
installed=$root/installed
cmake --install build/default --prefix "$installed" >/dev/null
[[ -e $installed/share/lintian ]] && fail "cmake --install put the lintian override under the prefix"
[[ -x $installed/bin/velmorat && -x $installed/bin/velmorat-sim ]] || fail "cmake --install left a program out"

# A packager's build without the tests: only the two programs, and no
# GoogleTest or Google Benchmark looked for.
# Its own folder, made afresh: no cache or build of another step (CI's
# release build is build/release) stands in for what a packager gets.
rm -rf build/packager
cmake -S . -B build/packager -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build build/packager >/dev/null
grep -qE '^(GTest|benchmark)_DIR:' build/packager/CMakeCache.txt &&
  fail "a build with BUILD_TESTING off looked for GoogleTest or Google Benchmark"
programs=$(find build/packager -type f -executable -not -path '*/CMakeFiles/*' -printf '%f\n' | sort | tr '\n' ' ')
[[ $programs == "velmorat velmorat-sim " ]] || fail "a build with BUILD_TESTING off built: $programs"

((status == 0)) && echo "packages velmorat and velmorat-sim: their files and fields, programs without .comment, manual pages, changelog, copyright with the carried licences, Built-Using, documents over 4 KB gzipped -9n; no lintian error or warning; a plain install without the override; BUILD_TESTING off builds the two programs only"
exit "$status"
