#!/usr/bin/env bash
# Checks the include rules of docs/architecture.md: each folder of the
# driver includes only the folders below it in its own column, and the
# simulator nothing of the driver; the tests of a folder include what the
# folder may include, and the tests that run whole programs only the tests'
# own helpers. Prints every include that breaks a rule and fails when there
# is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders it may include (itself always).
declare -A allowed=(
  [base]=""
  [charset]="base"
  [frontend]="base charset"
  [frames]="base frontend"
  [console]="base"
  [record]="base"
  [lifecycle]="base console"
  [serial]="base"
  [protocol]="base serial"
  [app]="base charset frontend frames console record lifecycle serial protocol"
  [tools/sim]=""
)

# The tests of a folder may include what the folder may include, the
# folder itself and the helpers the tests share.
for folder in "${!allowed[@]}"; do
  allowed[tests/${folder#tools/}]="${allowed[$folder]} $folder tests/support"
done
# The simulator is checked against the driver's own plan of a command and
# its bounds: what the round trip sends and what the options' messages
# name.
allowed[tests/sim]+=" app frontend serial protocol"
allowed+=(
  # The scripted line stands in for the system's line.
  [tests/support]="base serial"
  # These run the real binaries: they know them only by their bytes.
  [tests/e2e]="tests/support"
  # The network tests run the driver against ser2net and the simulator.
  [tests/network]="tests/support"
  # The soak runs the driver and the simulator as they are, and reads the
  # simulator's log.
  [tests/soak]="tests/support"
  [tests/kernel]=""
  # The register's side of the line, shared with the end-to-end tests, and
  # the desk behind ser2net, shared with the network tests.
  [tests/windows]="tests/support tests/e2e tests/network"
  # Each target includes the folders it fuzzes.
  [tests/fuzz]="app frames frontend serial tools/sim"
  [tests/data]=""
  # The benchmarks measure the driver's own code and runs of its binary.
  [bench]="tests/support base charset frontend frames console record lifecycle serial protocol app"
)
allowed[bench/e2e]=${allowed[bench]}
allowed[bench/peers]=${allowed[bench]}

broken=0
for folder in "${!allowed[@]}"; do
  [[ -d $folder ]] || continue
  while IFS= read -r -d '' file; do
    while IFS= read -r included; do
      target=${included%/*}
      [[ $target == "$included" ]] && continue  # no folder: a system header
      [[ $target == "$folder" ]] && continue
      case " ${allowed[$folder]} " in
        *" $target "*) ;;
        *)
          if [[ -n ${allowed[$folder]// /} ]]; then
            echo "$file includes $included: $folder/ may include only $(echo ${allowed[$folder]}) of the driver"
          else
            echo "$file includes $included: $folder/ may include no other folder of the driver"
          fi
          broken=1
          ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$folder" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0)
done

# A folder that the table does not know has no rule yet: say so rather
# than let it include anything.
for folder in */ tests/*/ bench/*/ tools/*/; do
  folder=${folder%/}
  case $folder in build | tests | bench | docs | cmake | packaging | tools) continue ;; esac
  if ! find "$folder" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) | grep -q .; then continue; fi
  if [[ -z ${allowed[$folder]+set} ]]; then
    echo "$folder/ has no include rule in tools/check_includes.sh"
    broken=1
  fi
done

if ((broken)); then
  exit 1
fi
echo "include rules hold"
