#!/usr/bin/env bash
# Builds the Windows download (the windows-zip workflow) and checks what a
# Windows user unpacks: one folder holding the stripped velmorat.exe, which
# needs no DLL beyond Windows' own and runs (under wine, in the build's own
# prefix), and the Windows user's guide as README.txt, the manual page (set
# ragged right, its table rendered), the licence and the news as text with
# CR LF line ends.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --workflow --preset windows-zip >/dev/null 2>&1 || cmake --workflow --preset windows-zip
version=$(sed -n 's/^project(velmorat VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
folder=velmorat-$version-win64
zip=build/windows/packages/$folder.zip
status=0
fail() {
  echo "$*"
  status=1
}

listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort | tr '\n' ' ')
expected=$(printf "$folder/%s\n" LICENSE.txt NEWS.txt README.txt velmorat.exe velmorat.txt | sort | tr '\n' ' ')
[[ $listed == "$expected" ]] || fail "$zip holds: $listed; expected: $expected"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
unzip -q "$zip" -d "$root"
unpacked=$root/$folder

exe=$unpacked/velmorat.exe
file -b "$exe" | grep -q "^PE32+ executable (console) x86-64" || fail "velmorat.exe is no 64-bit console program: $(file -b "$exe")"
x86_64-w64-mingw32-objdump -h "$exe" | grep -q '\.debug' && fail "velmorat.exe keeps its debug information"
built=build/windows/app/velmorat.exe
echo "velmorat.exe: $(stat -c %s "$exe") bytes in the ZIP, $(stat -c %s "$built") as built with debug information"
dlls=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
for dll in $dlls; do
  case $dll in
    kernel32.dll | msvcrt.dll | advapi32.dll | bcrypt.dll | user32.dll | ws2_32.dll | api-ms-win-*) ;;
    *) fail "velmorat.exe needs $dll, which Windows does not bring" ;;
  esac
done

for text in LICENSE.txt NEWS.txt README.txt velmorat.txt; do
  file=$unpacked/$text
  lines=$(wc -l <"$file")
  crlf=$(grep -c $'\r$' "$file" || true)
  ((lines > 0 && lines == crlf)) || fail "$text: $crlf of its $lines lines end in CR LF"
  [[ $(tail -c 2 "$file" | od -An -c | tr -d ' ') == '\r\n' ]] || fail "$text does not end with CR LF"
done
bom=$'\xEF\xBB\xBF'
plain() { tr -d '\r' <"$1" | sed "1s/^$bom//"; }
cmp -s <(plain "$unpacked/README.txt") packaging/README-windows.txt ||
  fail "README.txt is not the Windows user's guide, packaging/README-windows.txt"
cmp -s <(plain "$unpacked/LICENSE.txt") LICENSE || fail "LICENSE.txt is not LICENSE"
cmp -s <(plain "$unpacked/NEWS.txt") NEWS.md || fail "NEWS.txt is not NEWS.md"
manual=$unpacked/velmorat.txt
for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT "EXIT STATUS" COPYRIGHT "SEE ALSO"; do
  grep -q "^$section"$'\r$' "$manual" || fail "velmorat.txt has no section $section"
done
# A terminal's bold, underline or colours would show as stray characters.
grep -q $'[\b\x1b]' "$manual" && fail "velmorat.txt holds a terminal's backspaces or escapes"
# The manual is set ragged right: one blank between words and sentences.
# Wider gaps belong only to the page's head and foot, to the gap after a
# short tag (".TP": the tag at column 8, its text at column 15) and to
# the table of exit statuses, whose rows start each column at its place.
gaps=$(tr -d '\r' <"$manual" | sed "1s/^$bom//" | awk '
  NR == 1 || /^[^ ]/ { next }
  /^ +outcome +default/ { table = 1 }
  /When two rows apply/ { table = 0 }
  table { next }
  { text = $0 }
  text ~ /^       [^ ][^ ]?[^ ]?[^ ]?[^ ]?[^ ]? +[^ ]/ && substr(text, 14, 1) == " " && substr(text, 15, 1) != " " {
    text = substr(text, 15)
  }
  text ~ /[^ ]  +[^ ]/ { print NR ": " $0 }')
[[ -z $gaps ]] || fail "velmorat.txt has widened gaps, as a justified text has:"$'\n'"$gaps"
grep -qE '^ +outcome +default' <(tr -d '\r' <"$manual") || fail "velmorat.txt has no table of exit statuses"

wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
prefix=$PWD/build/windows/wineprefix
if [[ -f $prefix/system.reg ]]; then
  shown=$(cd "$unpacked" && WINEPREFIX=$prefix WINEDEBUG=-all "$wine" velmorat.exe --version | tr -d '\r')
  [[ $shown == "velmorat $version"$'\n'*"MIT licence"*"NO WARRANTY"* ]] || fail "velmorat.exe --version under wine said: $shown"
else
  fail "no wine prefix at $prefix: the windows preset makes it when it configures"
fi

((status == 0)) && echo "$zip: $(stat -c %s "$zip") bytes; velmorat.exe stripped, Windows' DLLs only, runs; the user's guide, the ragged manual, licence and news as CR LF text"
exit "$status"
