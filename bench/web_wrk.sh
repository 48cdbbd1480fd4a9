#!/usr/bin/env bash
# Web admin throughput and latency under wrk, with the display loop running:
# the service and the screen emulator in a temporary tree, every page in turn
# for SECONDS seconds at 32 connections (16 from 127.0.0.1 and 16 from
# 127.0.0.2: the service takes at most 16 from one address), requests per
# second summed, p50 and p99 of each client; then the gaps between the frames
# the screen received meanwhile (a tick more than 1.5 s after the one before
# it is late). Runs in a network namespace of its own (port 5123 is its own
# there); needs a quiet machine.
#   bench/web_wrk.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
# A loopback connection to 127.0.0.2 leaves from 127.0.0.1 unless a route says
# otherwise: without it all 32 connections come from one address, the service
# closes the 16 above its limit as they arrive and wrk counts each as a socket
# read error. The route goes into a namespace of this script's own.
if [ -z "${WEB_WRK_NAMESPACE:-}" ]; then
  if [ "$(id -u)" = 0 ]; then own=(unshare -n); else own=(unshare -rn); fi
  exec env WEB_WRK_NAMESPACE=1 "${own[@]}" "$0" "$@"
fi
ip link set lo up
ip route add local 127.0.0.2/32 dev lo src 127.0.0.2 table local
repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$repo/build}" && pwd)"
seconds="${2:-10}"
tree="$(mktemp -d /tmp/casescreen-wrk-XXXXXX)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$tree"
}
trap cleanup EXIT
cp -r "$repo/resources" "$tree/res"
rm -f "$tree/res/install.json"
echo '{"initial_password":"246810"}' > "$tree/res/install.json"
mkdir "$tree/data"
"$build/casescreen-emulator" --link "$tree/screen" --port 0 --out-dir "$tree/emu" --ready-file "$tree/ready.json" \
  --quiet > "$tree/emulator.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$tree/ready.json" ] && break; sleep 0.1; done
emu="http://127.0.0.1:$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["http_port"])' "$tree/ready.json")"
(cd "$tree/res" && USER=cs_wrk$$ LOGNAME=cs_wrk$$ CONFIG_PATH="$tree/data" CASESCREEN_PORT="$tree/screen" \
  exec "$build/casescreen" > "$tree/service.log" 2>&1) &
pids+=($!)
for _ in $(seq 100); do curl -sf -o /dev/null http://127.0.0.1:5123/ && break; sleep 0.2; done
curl -sf -o /dev/null -c "$tree/jar" -d 'username=admin&password=246810' http://127.0.0.1:5123/
cookie="$(sed 's/^#HttpOnly_//' "$tree/jar" | awk '!/^#/ && NF >= 7 {print $6 "=" $7}' | head -1)"
[ -n "$cookie" ] || { echo "web_wrk: no session cookie" >&2; exit 1; }
sleep 5  # the first showing and the collector's first pass
start_ms=$(python3 -c 'import time; print(int(time.monotonic() * 1000))')
printf '%-24s %12s %22s %22s\n' page requests/s 'p50 (per client)' 'p99 (per client)'
for page in / /config /custom_panel /static/css/admin.css /icon.ico; do
  sleep 2  # the connections of the page before are gone
  wrk -t1 -c16 -d"${seconds}s" --latency -H "Cookie: $cookie" "http://127.0.0.1:5123$page" > "$tree/wrk1" &
  second=$!
  wrk -t1 -c16 -d"${seconds}s" --latency -H "Cookie: $cookie" "http://127.0.0.2:5123$page" > "$tree/wrk2"
  wait "$second"
  rps="$(awk '/^Requests\/sec/ {s += $2} END {printf "%.0f", s}' "$tree/wrk1" "$tree/wrk2")"
  p50="$(awk '$1 == "50%" {print $2}' "$tree/wrk1" "$tree/wrk2" | paste -sd/)"
  p99="$(awk '$1 == "99%" {print $2}' "$tree/wrk1" "$tree/wrk2" | paste -sd/)"
  errors="$(cat "$tree/wrk1" "$tree/wrk2" | awk '/Non-2xx|Socket errors/' | paste -sd' ')"
  printf '%-24s %12s %22s %22s %s\n' "$page" "$rps" "$p50" "$p99" "$errors"
done
curl -sf "$emu/stats" | python3 -c '
import json, sys
start = int(sys.argv[1])
ends = [t for t in json.load(sys.stdin)["frame_end_ms"] if t >= start]
gaps = [b - a for a, b in zip(ends, ends[1:])]
late = [g for g in gaps if g > 1500]
print(f"frames during the run: {len(ends)}, longest gap {max(gaps) if gaps else 0} ms, late ticks {len(late)}")
' "$start_ms"
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
