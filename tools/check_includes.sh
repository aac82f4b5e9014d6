#!/usr/bin/env bash
# Checks the include rules of docs/architecture.md: each folder of the
# driver includes only the folders below it in its own column, and the
# simulator nothing of the driver. Prints every include that breaks a rule
# and fails when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# folder: the folders it may include (itself always).
declare -A allowed=(
  [base]=""
  [frontend]="base"
  [frames]="base frontend"
  [console]="base"
  [record]="base"
  [lifecycle]="base console record"
  [serial]="base"
  [app]="base frontend frames console record lifecycle serial"
  [tools/sim]=""
)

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
          if [[ -n ${allowed[$folder]} ]]; then
            echo "$file includes $included: $folder/ may include only ${allowed[$folder]} of the driver"
          else
            echo "$file includes $included: $folder/ may include no other folder of the driver"
          fi
          broken=1
          ;;
      esac
    done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
  done < <(find "$folder" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' \) -print0)
done

# A folder that the table does not know has no rule yet: say so rather
# than let it include anything.
for folder in */; do
  folder=${folder%/}
  case $folder in build | tests | bench | docs | cmake | packaging | tools) continue ;; esac
  if ! find "$folder" -maxdepth 1 -name '*.cpp' -o -maxdepth 1 -name '*.h' | grep -q .; then continue; fi
  if [[ -z ${allowed[$folder]+set} ]]; then
    echo "$folder/ has no include rule in tools/check_includes.sh"
    broken=1
  fi
done

if ((broken)); then
  exit 1
fi
echo "include rules hold"
