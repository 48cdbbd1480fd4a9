#!/usr/bin/env bash
# Under wine: the smoke program finds every library (and only the HTTP server
# DLL beside it), and a COM port mapped to a pseudo-terminal carries bytes both
# ways at the screen's speed. Needs scripts/windows.sh to have built bin/.
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
BIN="$CASESCREEN_WINDOWS_BUILD/bin"
for f in smoke.exe comtest.exe; do
  [ -f "$BIN/$f" ] || { echo "missing $BIN/$f; run scripts/windows.sh" >&2; exit 1; }
done
wine_init

# A copy of the program with nothing but the DLL: the build tree's other files
# and the prefix's system folder must not be what makes it start.
RUN="$CASESCREEN_WINDOWS_BUILD/smoke-run"
rm -rf "$RUN" && mkdir -p "$RUN"
cp "$BIN/smoke.exe" "$BIN"/libmicrohttpd-*.dll "$RUN/"
out=$(cd "$RUN" && wine_run -t 120 ./smoke.exe | tr -d '\r')
echo "$out"
[ "$(echo "$out" | tail -n1)" = "OK" ] || { echo "smoke program failed" >&2; exit 1; }

# Without the DLL the program must not start: proves it is really loaded from
# beside the program, not linked in by accident.
rm "$RUN"/libmicrohttpd-*.dll
if (cd "$RUN" && wine_run -t 120 ./smoke.exe >/dev/null 2>&1); then
  echo "smoke program started without its DLL" >&2; exit 1
fi

# COM9 -> a symlink to the pseudo-terminal of a peer that answers "A" to "xyz".
LINK="$CASESCREEN_WINDOWS_BUILD/com9-peer"
rm -f "$LINK"
python3 - "$LINK" <<'EOF' &
import os, select, sys, time, tty
master, slave = os.openpty()
tty.setraw(slave)
link = sys.argv[1]
os.symlink(os.ttyname(slave), link + ".tmp")
os.replace(link + ".tmp", link)
got = b""
deadline = time.monotonic() + 90
while len(got) < 3 and time.monotonic() < deadline:
    ready, _, _ = select.select([master], [], [], 0.5)
    if ready:
        got += os.read(master, 64)
if got == b"xyz":
    os.write(master, b"A")
time.sleep(3)
EOF
PEER=$!
trap 'kill $PEER 2>/dev/null || true; rm -f "$LINK"' EXIT
for _ in $(seq 50); do [ -L "$LINK" ] && break; sleep 0.1; done
[ -L "$LINK" ] || { echo "pty peer did not start" >&2; exit 1; }
wine_map_com COM9 "$LINK"
out=$(wine_run -t 120 "$BIN/comtest.exe" COM9 | tr -d '\r')
echo "$out"
[ "$out" = "OK" ] || { echo "COM port test failed" >&2; exit 1; }
echo "windows smoke: OK"
