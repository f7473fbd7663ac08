#!/usr/bin/env bash
# Fails when a file in src/<layer>/ includes a header of a higher layer or of a sibling, when
# a layer's link line differs from what it includes, or when a source file is not listed in
# its folder's CMakeLists.txt.
# Usage: tools/check-layers.sh <src folder> [stamp file to touch on success]
set -euo pipefail
src=${1:?usage: check-layers.sh <src folder> [stamp]}

# Bottom to top; layers on one line are siblings and never include each other.
ranks=(
  "platform"
  "style"
  "core"
  "delivery telemetry"
  "controls"
  "review popover onboarding"
  "session"
  "harness"
  "app"
)
declare -A rank
for i in "${!ranks[@]}"; do
  for layer in ${ranks[$i]}; do rank[$layer]=$i; done
done

status=0
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  if [ -z "${rank[$layer]:-}" ]; then
    echo "check-layers: $dir is not a known layer; add it to tools/check-layers.sh" >&2
    status=1
    continue
  fi
  while IFS=: read -r file line text; do
    used=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
    [ "$used" = "$layer" ] && continue
    [ -z "${rank[$used]:-}" ] && continue # not a layer: a backend folder inside one
    if [ "${rank[$used]}" -ge "${rank[$layer]}" ]; then
      kind=higher
      [ "${rank[$used]}" -eq "${rank[$layer]}" ] && kind=sibling
      echo "$file:$line: error: $layer includes the $kind layer $used: ${text#"${text%%[![:space:]]*}"}" >&2
      status=1
    fi
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$dir" --include='*.h' --include='*.cpp' || true)
done

# The link lines say the same as the includes: a layer links exactly the layers whose
# headers it includes, and only layers below it. A stale link would let a later change use
# a layer it must not, with no include to give it away. (The app folder holds two targets,
# the library and the executable; they are read together.)
links_of() { # <CMakeLists.txt> -> the layers its snagwise_* targets link, one a line
  awk '/target_link_libraries\(/ { on = 1 } on { print } on && /\)/ { on = 0 }' "$1" |
    grep -oE 'snagwise_[a-z]+' | sed 's/^snagwise_//' | sort -u
}
for dir in "$src"/*/; do
  layer=$(basename "$dir")
  [ -n "${rank[$layer]:-}" ] && [ -f "$dir/CMakeLists.txt" ] || continue
  included=$(grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^/"]+/' "$dir" --include='*.h' --include='*.cpp' |
    sed -E 's/.*"([^/"]+)\/.*/\1/' | sort -u || true)
  linked=$(links_of "$dir/CMakeLists.txt")
  for used in $linked; do
    [ "$used" = "$layer" ] || [ "$used" = build ] || [ -z "${rank[$used]:-}" ] && continue
    if [ "${rank[$used]}" -ge "${rank[$layer]}" ]; then
      kind=higher
      [ "${rank[$used]}" -eq "${rank[$layer]}" ] && kind=sibling
      echo "${dir}CMakeLists.txt: error: $layer links the $kind layer $used" >&2
      status=1
    elif ! grep -qx "$used" <<<"$included"; then
      echo "${dir}CMakeLists.txt: error: $layer links $used but includes none of its headers" >&2
      status=1
    fi
  done
  for used in $included; do
    [ "$used" = "$layer" ] || [ -z "${rank[$used]:-}" ] && continue
    if ! grep -qx "$used" <<<"$linked"; then
      echo "${dir}CMakeLists.txt: error: $layer includes $used but does not link it" >&2
      status=1
    fi
  done
done

# Every source belongs to its folder's list: a file missing there would silently not be
# built (or not be looked at by moc).
for dir in "$src"/*/; do
  [ -f "$dir/CMakeLists.txt" ] || { echo "check-layers: ${dir}CMakeLists.txt is missing" >&2; status=1; continue; }
  while read -r file; do
    relative=${file#"$dir"}
    if ! grep -qE "(^|[[:space:](])${relative//./\\.}([[:space:])]|$)" "$dir/CMakeLists.txt"; then
      echo "$file: error: not listed in ${dir}CMakeLists.txt" >&2
      status=1
    fi
  done < <(find "$dir" -name '*.cpp' -o -name '*.h' | sort)
done

# The same for the tests: each file of tests/<folder>/ is named in tests/CMakeLists.txt.
tests="$src/../tests"
if [ -f "$tests/CMakeLists.txt" ]; then
  while read -r file; do
    name=$(basename "$file")
    folder=$(basename "$(dirname "$file")")
    [ "$folder" = support ] && name="support/$name"
    if ! grep -qE "(^|[[:space:](])${name//./\\.}([[:space:])]|$)" "$tests/CMakeLists.txt"; then
      echo "$file: error: not listed in tests/CMakeLists.txt" >&2
      status=1
    fi
  done < <(find "$tests" -mindepth 2 -name '*.cpp' -o -mindepth 2 -name '*.h' | sort)
fi

if [ "$status" -ne 0 ]; then
  echo "check-layers: includes and links point only down: platform -> style -> core -> delivery, telemetry -> controls -> review, popover, onboarding -> session -> harness -> app, and every source is listed in its folder's CMakeLists.txt (tests: tests/CMakeLists.txt) (see docs/ARCHITECTURE.md)" >&2
  exit 1
fi
[ -n "${2:-}" ] && touch "$2"
exit 0
