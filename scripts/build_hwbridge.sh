#!/usr/bin/env bash
# Compiles the hardware-monitor bridge (casescreen-hwbridge.exe) with mono's C#
# compiler. Usage: scripts/build_hwbridge.sh OUT.exe LIBRARY.dll
# LIBRARY.dll is the monitor library to compile against: the real one, or the
# test stand-in with the same object model. It is only referenced, never
# copied; at run time the bridge loads the library from its own folder.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 OUT.exe LIBRARY.dll" >&2; exit 2; }
out=$1
lib=$2
src="$(cd "$(dirname "$0")/.." && pwd)/src/telemetry/windows/hardware_bridge"
tmp="${out%.exe}.tmp.exe"
"${MCS:-mcs}" -nologo -target:exe -optimize+ -warnaserror+ -out:"$tmp" -r:"$lib" "$src"/*.cs
mv -f "$tmp" "$out"
