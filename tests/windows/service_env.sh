# Sourced by the service tests under wine: one virtual X server for the whole
# test (the service's windows and the helper that messages them share it), the
# screen emulator mapped to a COM port, a recorder standing in for the browser,
# and helpers to wait for output and counters.
#
#   svc_emulator_start DIR      starts build/casescreen-emulator, maps COM9 to it
#   svc_stats                   the emulator's /stats JSON
#   svc_wait_stat TIMEOUT EXPR  waits until the python expression over s (stats) holds
#   svc_wait_output FILE TEXT TIMEOUT
#   svc_browser_log             file the browser stand-in appends opened addresses to

if [ -z "${CASESCREEN_XVFB:-}" ]; then
  CASESCREEN_XVFB=1 exec timeout 900 xvfb-run -a "$0" "$@"
fi
source "$(dirname "${BASH_SOURCE[0]}")/wine_env.sh"
LINUX_BUILD="${CASESCREEN_LINUX_BUILD:-$CASESCREEN_ROOT/build}"
EMULATOR="$LINUX_BUILD/casescreen-emulator"
WIN_BIN="$CASESCREEN_WINDOWS_BUILD/bin"
PORTABLE="$CASESCREEN_WINDOWS_BUILD/portable"
for f in "$EMULATOR" "$WIN_BIN/host_message.exe" "$PORTABLE/casescreen.exe"; do
  [ -f "$f" ] || { echo "missing $f (build/casescreen-emulator and scripts/windows.sh)" >&2; exit 1; }
done

svc_fail() { echo "$(basename "$0"): $*" >&2; exit 1; }

svc_browser_log() { echo "$SVC_WORK/browser.log"; }

# Port 5123 is shared with other test runs on this machine: waits up to five
# minutes for it to be free.
svc_wait_for_port() {
  local busy='import socket,sys; s=socket.socket(); s.settimeout(1); sys.exit(0 if s.connect_ex(("127.0.0.1", 5123)) == 0 else 1)'
  for _ in $(seq 60); do python3 -c "$busy" || return 0; sleep 5; done
  svc_fail "port 5123 stays busy"
}

svc_setup() {
  SVC_WORK="$CASESCREEN_WINDOWS_BUILD/$(basename "$0" .sh).work"
  rm -rf "$SVC_WORK" && mkdir -p "$SVC_WORK"
  wine_init
  # The default browser: a script that records the address it is given.
  cat > "$SVC_WORK/browser.sh" <<EOS
#!/bin/sh
echo "\$1" >> "$SVC_WORK/browser.log"
EOS
  chmod +x "$SVC_WORK/browser.sh"
  "$WINE" reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /t REG_SZ /d "$SVC_WORK/browser.sh" /f >/dev/null 2>&1
}

svc_emulator_start() {
  local dir="$SVC_WORK/emulator"
  mkdir -p "$dir"
  "$EMULATOR" --link "$dir/screen" --port 0 --out-dir "$dir" --ready-file "$dir/ready.json" --quiet \
    > "$dir/emulator.log" 2>&1 &
  SVC_EMULATOR_PID=$!
  for _ in $(seq 100); do [ -s "$dir/ready.json" ] && break; sleep 0.1; done
  [ -s "$dir/ready.json" ] || svc_fail "emulator did not start"
  SVC_EMULATOR_PORT=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["http_port"])' "$dir/ready.json")
  wine_map_com COM9 "$dir/screen"
}

svc_stats() {
  python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' \
    "http://127.0.0.1:$SVC_EMULATOR_PORT/stats" 2>/dev/null
}

# svc_wait_stat SECONDS 'python expression over s'
svc_wait_stat() {
  local seconds="$1" expr="$2" end=$((SECONDS + $1))
  while [ $SECONDS -lt $end ]; do
    if svc_stats | python3 -c "import json,sys; s=json.load(sys.stdin); sys.exit(0 if ($expr) else 1)" 2>/dev/null; then
      return 0
    fi
    sleep 0.5
  done
  echo "stats after ${seconds}s: $(svc_stats | head -c 600)" >&2
  return 1
}

# svc_wait_output FILE TEXT SECONDS
svc_wait_output() {
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.3
  done
  return 1
}

svc_cleanup() {
  [ -n "${SVC_SERVICE_PID:-}" ] && kill "$SVC_SERVICE_PID" 2>/dev/null
  [ -n "${SVC_EMULATOR_PID:-}" ] && kill "$SVC_EMULATOR_PID" 2>/dev/null
  wine_stop
}
