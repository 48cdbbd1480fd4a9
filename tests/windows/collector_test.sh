#!/usr/bin/env bash
# Under wine: the Windows collector's statistics readers, its bridge client
# against a stand-in bridge (wine runs no .NET program), and two host cycles
# with the stand-in beside the program as casescreen-hwbridge.exe. Needs
# scripts/windows.sh to have built bin/.
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
BIN="$CASESCREEN_WINDOWS_BUILD/bin"
for f in collector_check.exe fake_hwbridge.exe; do
  [ -f "$BIN/$f" ] || { echo "missing $BIN/$f; run scripts/windows.sh" >&2; exit 1; }
done
wine_init

RUN="$CASESCREEN_WINDOWS_BUILD/collector-run"
rm -rf "$RUN" && mkdir -p "$RUN/data"
cp "$BIN/collector_check.exe" "$BIN/fake_hwbridge.exe" "$RUN/"
cp "$BIN/fake_hwbridge.exe" "$RUN/casescreen-hwbridge.exe"
out=$(cd "$RUN" && wine_run -t 180 ./collector_check.exe fake_hwbridge.exe data | tr -d '\r')
echo "$out"
[ "$(echo "$out" | tail -n1)" = "OK" ] || { echo "collector check failed" >&2; exit 1; }
echo "windows collector: OK"
