#!/usr/bin/env bash
# Checks that no folder of src/ includes a header of a folder above it. The
# layers, bottom to top (folders of one layer may include each other):
#   foundation raster | platform | config elements device power service |
#   telemetry | sources | playback | mqtt | web | main.cpp
# A folder missing from the list fails the check, so a new one is placed first.
# Usage: scripts/check_layers.sh [SOURCE_DIR]   (default: this clone)
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

declare -A layer=(
  [foundation]=0 [raster]=0
  [platform]=1
  [config]=2 [elements]=2 [device]=2 [power]=2 [service]=2
  [telemetry]=3
  [sources]=4
  [playback]=5
  [mqtt]=6
  [web]=7
  [main]=8
)

faults=0
while IFS= read -r file; do
  rel=${file#src/}
  folder=${rel%%/*}
  [ "$folder" = "main.cpp" ] && folder=main
  if [ -z "${layer[$folder]+set}" ]; then
    echo "$file: the folder '$folder' has no layer in scripts/check_layers.sh"
    faults=$((faults + 1))
    continue
  fi
  while IFS= read -r line; do
    included=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"/]+)\/.*/\1/' <<<"$line")
    [ -z "${layer[$included]+set}" ] && continue  # a header beside the file, or a library's
    if [ "${layer[$included]}" -gt "${layer[$folder]}" ]; then
      echo "$file:${line%%:*}: $folder includes $included, a folder above it"
      faults=$((faults + 1))
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$faults" -gt 0 ]; then
  echo "$faults include(s) against the layers"
  exit 1
fi
echo "layers: no folder includes one above it"
