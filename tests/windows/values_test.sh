#!/usr/bin/env bash
# The Windows program under wine shows Windows values: the stand-in bridge
# beside it reports an Intel machine, a stand-in AIDA64 publishes its block,
# and a custom panel has three text elements: the flat key cpu_power, the
# hardware sensor Cpu / Intel Core / Temperature / Core Average, and the AIDA64
# sensor TCPU. The emulator's frame must equal, in the screen's colours, the
# same panel drawn natively (build/frame_compare) over tables holding those
# values, and must differ from it when any one of the three values is off by a
# digit. The editor page, after a login, offers the hardware tree and the
# AIDA64 sensors with their values.
set -uo pipefail
source "$(dirname "$0")/service_env.sh"
trap svc_cleanup EXIT
COMPARE="$LINUX_BUILD/frame_compare"
for f in "$COMPARE" "$WIN_BIN/fake_hwbridge.exe" "$WIN_BIN/aida64_block.exe"; do
  [ -f "$f" ] || svc_fail "missing $f (build frame_compare, run scripts/windows.sh)"
done
svc_wait_for_port

svc_setup
svc_emulator_start

RUN="$SVC_WORK/program"
cp -r "$PORTABLE" "$RUN"
cp "$WIN_BIN/fake_hwbridge.exe" "$RUN/casescreen-hwbridge.exe"
echo '{"initial_password": "246810"}' > "$RUN/install.json"
# Only the custom panel plays.
python3 - "$RUN/Deriziz3_win.json" <<'PY'
import json, sys
p = sys.argv[1]
d = json.load(open(p, encoding="utf-8"))
d["setup"]["customPanel"] = True
d["mianban"] = []
json.dump(d, open(p, "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY
python3 - "$RUN/custom_panels.json" "$SVC_WORK/panel.json" <<'PY'
import json, sys
def text(item, type_, group, label, y):
    return {"itemName": item, "mode": 1, "direction": 1, "type": type_, "label_name2": group, "label": label,
            "value": "0", "x": 40, "y": y, "width": 700, "height": 90, "fontColor": "#ffe070", "fontSize": 72,
            "fontFamily": "default_font", "fontWeight": "normal", "unit": "", "integerDigits": -1,
            "decimalDigits": -1, "textAlign": "left", "minAngle": 0, "maxAngle": 360, "minValue": 0,
            "maxValue": 100, "xz_x": 0, "xz_y": 0, "pic": ""}
panel = {"id": "winvalues", "name": "Windows values", "type": 6, "checked": True, "img": "", "sensor": [
    text("CPU power", 1, "", "cpu_power", 10),
    text("Core Average", 3, "Cpu", "Intel Core__Temperature__Core Average", 130),
    text("AIDA64 CPU", 4, "TCPU", "CPU", 250)]}
json.dump([panel], open(sys.argv[1], "w", encoding="utf-8"), ensure_ascii=False, indent=2)
json.dump(panel, open(sys.argv[2], "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY

# The values the screen must show, and three near misses.
tables() {  # cpu_power, Core Average, AIDA64 value
  printf '{"system_info_win": {"cpu_power": %s}, "libre_hardware_info": {"Cpu": {"Intel Core": {"Temperature": {"Core Average": %s}}}}, "aida64_info": {"TCPU": {"label": "CPU", "value": "%s"}}}\n' "$1" "$2" "$3"
}
tables 12.25 50.5 63 > "$SVC_WORK/tables.json"
tables 12.5 50.5 63 > "$SVC_WORK/wrong_power.json"
tables 12.25 50.0 63 > "$SVC_WORK/wrong_hardware.json"
tables 12.25 50.5 68 > "$SVC_WORK/wrong_aida64.json"
NATIVE_DATA="$SVC_WORK/native"
mkdir -p "$NATIVE_DATA" && cp -r "$CASESCREEN_ROOT/resources/fonts" "$NATIVE_DATA/"

AIDA64_XML='<sys><id>SCPUCLK</id><label>CPU Clock</label><value>3400</value></sys><temp><id>TCPU</id><label>CPU</label><value>63</value></temp>'
(cd "$RUN" && exec timeout 600 "$WINE" "$WIN_BIN/aida64_block.exe" 500 "$AIDA64_XML" > "$SVC_WORK/aida64.log" 2>&1) &
AIDA64_PID=$!
svc_wait_output "$SVC_WORK/aida64.log" "published" 120 || svc_fail "the AIDA64 stand-in did not publish its block"

OUT="$SVC_WORK/service.log"
(cd "$RUN" && CASESCREEN_PORT=COM9 exec timeout 600 "$WINE" ./casescreen.exe > "$OUT" 2>&1) &
SVC_SERVICE_PID=$!
t0=$SECONDS

compare() { "$COMPARE" "$CASESCREEN_ROOT/resources" "$NATIVE_DATA" "$1" "$SVC_WORK/panel.json" "$SVC_WORK/frame.png" "${2:-/dev/null}"; }
differing() { echo "$1" | sed -n 's/^differing=\([0-9]*\).*/\1/p'; }

# Each frame the emulator completes replaces frame.png; a copy is compared.
FRAME="$SVC_WORK/emulator/frame.png"
matched=
end=$((SECONDS + 180))
while [ $SECONDS -lt $end ]; do
  if [ -s "$FRAME" ] && cp "$FRAME" "$SVC_WORK/frame.png" && result=$(compare "$SVC_WORK/tables.json" "$SVC_WORK/native.png"); then
    if [ "$(differing "$result")" = 0 ]; then matched=1; break; fi
  fi
  sleep 1
done
[ -n "$matched" ] || svc_fail "the screen never showed the panel with the Windows values: ${result:-no frame} (see $SVC_WORK/frame.png, native.png; log: $(tr -d '\r' < "$OUT" | tail -5))"
echo "screen frame equals the native drawing after $((SECONDS - t0)) s: $result"
for wrong in wrong_power wrong_hardware wrong_aida64; do
  r=$(compare "$SVC_WORK/$wrong.json") || svc_fail "frame_compare failed on $wrong"
  n=$(differing "$r")
  echo "against $wrong: $r"
  [ "$n" -ge 50 ] || svc_fail "a frame with a wrong value ($wrong) would have passed: $r"
done

# --- the editor's catalogue
python3 - "$SVC_WORK/editor.html" <<'PY' || svc_fail "login or editor page failed"
import http.cookiejar, sys, urllib.parse, urllib.request
class Keep(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None
jar = http.cookiejar.CookieJar()
opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar), Keep)
form = urllib.parse.urlencode({"username": "admin", "password": "246810"}).encode()
try:
    opener.open("http://127.0.0.1:5123/", form, timeout=20)
    sys.exit("login: no redirect")
except urllib.error.HTTPError as e:
    if e.code != 302 or not e.headers.get("Location", "").endswith("/config"):
        sys.exit(f"login: {e.code} {e.headers.get('Location')}")
page = opener.open("http://127.0.0.1:5123/custom_panel", timeout=30).read()
open(sys.argv[1], "wb").write(page)
PY
python3 - "$SVC_WORK/editor.html" <<'PY' || svc_fail "the editor page lacks the Windows options"
import html, json, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
m = re.search(r'<script id="page-data" type="application/json">(.*?)</script>', page, re.S)
options = json.loads(m.group(1))["system_options"]
def has(**want):
    return any(all(o.get(k) == v for k, v in want.items()) for o in options)
checks = {
    "flat key cpu_power": has(type=1, label="cpu_power", value="12.25"),
    "hardware sensor": has(type=3, label_name="CPU", label_name2="Cpu",
                           label="Intel Core__Temperature__Core Average", value=50.5),
    "storage summary": has(type=3, label_name2="Storage", label="All__Used Space", value=75.0),
    "AIDA64 sensor": has(type=4, label_name="AIDA64", label_name2="TCPU", label="CPU", value="63"),
    "AIDA64 clock": has(type=4, label_name2="SCPUCLK", label="CPU Clock", value="3400"),
    "no sensor chips": not any(o["type"] == 8 for o in options),
}
for name, ok in checks.items():
    print(("ok: " if ok else "FAILED: ") + name)
print(len([o for o in options if o["type"] == 3]), "hardware options,",
      len([o for o in options if o["type"] == 4]), "AIDA64 options")
sys.exit(0 if all(checks.values()) else 1)
PY

timeout 60 "$WINE" "$WIN_BIN/host_message.exe" tray quit >/dev/null || svc_fail "tray window not found"
wait "$SVC_SERVICE_PID"; rc=$?
SVC_SERVICE_PID=
[ "$rc" = 0 ] || svc_fail "service exited $rc"
kill "$AIDA64_PID" 2>/dev/null
echo "windows values test: OK"
