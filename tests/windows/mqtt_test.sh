#!/usr/bin/env bash
# The Windows program under wine reports to a real mosquitto broker on a free
# port that wants a password, and a client here plays Home Assistant:
#  - while the broker is not there yet, the status line gives the refused
#    connection in the system's words; once it is, the program connects;
#  - the discovery configs arrive retained, each with the device block: the
#    identifier is the keyed hash of the prefix's MachineGuid (not of the host
#    name), the name is the host name, the version the program's;
#  - availability is "online", and a state message gives a number for every
#    sensor's value template, the stand-in hardware bridge's (its disk too)
#    where it has one;
#  - the screen switch's command topic takes "OFF" into the settings file and
#    the state, and ignores a payload it does not know;
#  - switched to TLS on the settings page, which this build has not, the status
#    line says so, the program says "offline" and never connects in the clear;
#  - the broker's password appears nowhere in the program's output.
set -uo pipefail
source "$(dirname "$0")/service_env.sh"
trap 'svc_cleanup; [ -n "${BROKER_PID:-}" ] && kill "$BROKER_PID" 2>/dev/null' EXIT
[ -x /usr/sbin/mosquitto ] && [ -x /usr/bin/mosquitto_passwd ] || svc_fail "the mosquitto broker is not installed"
[ -f "$WIN_BIN/fake_hwbridge.exe" ] || svc_fail "missing $WIN_BIN/fake_hwbridge.exe (run scripts/windows.sh)"
svc_wait_for_port

svc_setup
svc_emulator_start

# --- the broker
BROKER="$SVC_WORK/broker"
mkdir -p "$BROKER"
BROKER_USER=casescreen
BROKER_PASSWORD=broker-secret-53
BROKER_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/mosquitto_passwd -c -b "$BROKER/passwd" "$BROKER_USER" "$BROKER_PASSWORD" >"$BROKER/passwd.log" 2>&1 ||
  svc_fail "mosquitto_passwd failed: $(cat "$BROKER/passwd.log")"
cat > "$BROKER/broker.conf" <<EOF
listener $BROKER_PORT 127.0.0.1
allow_anonymous false
password_file $BROKER/passwd
persistence false
log_dest stderr
log_type all
user $(id -un)
EOF
broker_start() {
  /usr/sbin/mosquitto -c "$BROKER/broker.conf" >"$BROKER/broker.log" 2>&1 &
  BROKER_PID=$!
  for _ in $(seq 100); do
    python3 -c 'import socket,sys; s=socket.socket(); sys.exit(s.connect_ex(("127.0.0.1", int(sys.argv[1]))))' "$BROKER_PORT" && break
    sleep 0.1
  done
  kill -0 "$BROKER_PID" 2>/dev/null || svc_fail "the broker did not start: $(cat "$BROKER/broker.log")"
}

# --- the program, with MQTT on from its first start and the broker not yet there
RUN="$SVC_WORK/program"
cp -r "$PORTABLE" "$RUN"
cp "$WIN_BIN/fake_hwbridge.exe" "$RUN/casescreen-hwbridge.exe"
echo '{"initial_password": "246810"}' > "$RUN/install.json"
python3 - "$RUN/Deriziz3_win.json" "$BROKER_PORT" "$BROKER_USER" "$BROKER_PASSWORD" <<'PY'
import json, sys
p = sys.argv[1]
d = json.load(open(p, encoding="utf-8"))
d["setup"]["mqtt"] = {"enabled": True, "host": "127.0.0.1", "port": int(sys.argv[2]), "username": sys.argv[3],
                      "password": sys.argv[4], "interval": 2}
json.dump(d, open(p, "w", encoding="utf-8"), ensure_ascii=False, indent=2)
PY
MACHINE_GUID=$(wine_server_up; "$WINE" reg query 'HKLM\SOFTWARE\Microsoft\Cryptography' /v MachineGuid 2>/dev/null |
  tr -d '\r' | sed -n 's/.*MachineGuid *REG_SZ *//p')
[ -n "$MACHINE_GUID" ] || svc_fail "the wine prefix has no MachineGuid"
VERSION=$(sed -n 's/^project(casescreen VERSION \([0-9.]*\).*/\1/p' "$CASESCREEN_ROOT/CMakeLists.txt")

OUT="$SVC_WORK/service.log"
(cd "$RUN" && CASESCREEN_PORT=COM9 exec timeout 600 "$WINE" ./casescreen.exe > "$OUT" 2>&1) &
SVC_SERVICE_PID=$!
t0=$SECONDS

# The settings page's side: a login, then the MQTT status or a new MQTT form.
cat > "$SVC_WORK/web.py" <<'PY'
import http.cookiejar, json, sys, time, urllib.parse, urllib.request
class Keep(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *args):
        return None
jar = http.cookiejar.CookieJar()
opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(jar), Keep)
def post(path, fields):
    try:
        opener.open("http://127.0.0.1:5123" + path, urllib.parse.urlencode(fields).encode(), timeout=20)
        sys.exit(f"{path}: no redirect")
    except urllib.error.HTTPError as e:
        if e.code != 302:
            sys.exit(f"{path}: {e.code}")
def status():
    return json.loads(opener.open("http://127.0.0.1:5123/mqtt_status", timeout=20).read())
def wait(pred, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        s = status()
        if pred(s):
            print("status line:", s["line"])
            return s
        time.sleep(0.5)
    sys.exit(f"{what}: the status stayed {s}")
end = time.time() + 120
while True:  # the web admin comes up a few seconds after the program
    try:
        post("/", {"username": "admin", "password": "246810"})
        break
    except (urllib.error.URLError, ConnectionError):
        if time.time() > end:
            raise
        time.sleep(1)
if sys.argv[1] == "absent":
    # A refused connection, in the system's words rather than a bare code.
    s = wait(lambda s: s["error"] != "", 60, "no error while the broker is absent")
    if s["state"] != "connecting" or not s["error"].startswith("connection failed: ") or "Unknown" in s["error"] \
            or len(s["error"]) < len("connection failed: ") + 8:
        sys.exit(f"the error is not in words: {s}")
elif sys.argv[1] == "tls":
    post("/config/mqtt", {"mqtt_enabled": "True", "mqtt_host": "127.0.0.1", "mqtt_port": sys.argv[2],
                          "mqtt_username": "casescreen", "mqtt_password": "", "mqtt_tls": "True",
                          "mqtt_discovery_prefix": "homeassistant", "mqtt_base_topic": "", "mqtt_interval": "2"})
    s = wait(lambda s: s["state"] == "tls_unavailable", 30, "TLS asked for")
    if "TLS" not in s["line"] or s["error"]:
        sys.exit(f"the status line does not say why: {s}")
PY

python3 "$SVC_WORK/web.py" absent || svc_fail "the absent broker was not reported on the status line"
broker_start
# Home Assistant's side: a small MQTT 3.1.1 client that logs every message it
# receives (topic, retain flag, payload) as one JSON line, after publishing
# the topic and payload pairs it is given, if any.
cat > "$SVC_WORK/listen.py" <<'PY'
import json, socket, struct, sys, time
port, user, password, seconds, out = int(sys.argv[1]), sys.argv[2], sys.argv[3], float(sys.argv[4]), sys.argv[5]
commands = list(zip(sys.argv[6::2], sys.argv[7::2]))
def text(s):
    b = s.encode()
    return struct.pack("!H", len(b)) + b
def packet(kind, body):
    n, length = len(body), b""
    while True:
        byte, n = n % 128, n // 128
        length += bytes([byte | (128 if n else 0)])
        if not n:
            return bytes([kind]) + length + body
sock = socket.create_connection(("127.0.0.1", port), timeout=10)
sock.sendall(packet(0x10, text("MQTT") + bytes([4, 0xC2]) + struct.pack("!H", 60) + text("home-assistant")
                    + text(user) + text(password)))
def exact(n):
    data = b""
    while len(data) < n:
        more = sock.recv(n - len(data))
        if not more:
            raise EOFError
        data += more
    return data
def read_packet():
    kind = exact(1)[0]
    n, shift = 0, 0
    while True:
        b = exact(1)[0]
        n |= (b & 127) << shift
        shift += 7
        if not b & 128:
            return kind, exact(n)
kind, body = read_packet()
if kind >> 4 != 2 or body[1] != 0:
    sys.exit(f"the broker refused the listener: {body!r}")
sock.sendall(packet(0x82, struct.pack("!H", 1) + text("#") + b"\x00"))
for topic, payload in commands:
    sock.sendall(packet(0x30, text(topic) + payload.encode()))
    time.sleep(0.5)
end, ping = time.time() + seconds, time.time() + 20
with open(out, "a", encoding="utf-8") as log:
    while time.time() < end:
        sock.settimeout(max(0.1, min(end, ping) - time.time()))
        try:
            kind, body = read_packet()
        except socket.timeout:
            if time.time() >= ping:
                sock.sendall(b"\xc0\x00")
                ping = time.time() + 20
            continue
        if kind >> 4 != 3:
            continue
        n = struct.unpack("!H", body[:2])[0]
        topic, rest = body[2:2 + n].decode(), body[2 + n:]
        if (kind >> 1) & 3:
            rest = rest[2:]
        log.write(json.dumps({"topic": topic, "retain": bool(kind & 1), "payload": rest.decode("utf-8", "replace"),
                              "at": time.time()}) + "\n")
        log.flush()
PY
listen() {  # SECONDS LOG [TOPIC PAYLOAD]...
  python3 "$SVC_WORK/listen.py" "$BROKER_PORT" "$BROKER_USER" "$BROKER_PASSWORD" "$@"
}

# --- discovery and states. The listener connects after the program did, so
# what the program published before arrives as retained messages.
# The broker logs each connect with the client's id: the program's is its device identifier.
PROGRAM_CONNECTS="New client connected from .* as casescreen_"
wait_grep() { local end=$((SECONDS + $3)); until grep -q -- "$2" "$1" 2>/dev/null; do [ $SECONDS -lt $end ] || return 1; sleep 0.3; done; }
wait_grep "$BROKER/broker.log" "$PROGRAM_CONNECTS" 90 || svc_fail "the program never connected to the broker (log: $(tr -d '\r' < "$OUT" | tail -5))"
echo "the program connected to the broker $((SECONDS - t0)) s after its start"
checked=
for attempt in 1 2 3 4 5 6; do
  rm -f "$SVC_WORK/messages.jsonl"
  listen 6 "$SVC_WORK/messages.jsonl" || svc_fail "the listener failed"
  if python3 - "$SVC_WORK/messages.jsonl" "$MACHINE_GUID" "$VERSION" "$attempt" <<'PY'; then checked=1; break; fi
import hashlib, json, re, socket, sys
messages = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
guid, version, final = sys.argv[2], sys.argv[3], sys.argv[4] == "6"
identifier = "casescreen_" + hashlib.blake2b(guid.encode(), digest_size=8, key=b"casescreen").hexdigest()
configs = {m["topic"]: m for m in messages if m["topic"].startswith("homeassistant/") and m["topic"].endswith("/config")}
# Sent live while the listener is subscribed, a retained message arrives without
# the flag; the broker's stored copy, sent at the subscribe, has it.
retained = {m["topic"] for m in messages if m["retain"]}
states = [m for m in messages if m["topic"].endswith("/state") and not m["retain"]]
availability = [m for m in messages if m["topic"].endswith("/availability")]
failures = []
def check(ok, what):
    if not ok:
        failures.append(what)
check(len(configs) >= 5, f"{len(configs)} discovery configs")
check(availability and availability[-1]["payload"] == "online", "availability online")
check(states, "a state message")
kinds = set()
for topic, m in configs.items():
    check(topic in retained, f"{topic} retained")
    c = json.loads(m["payload"])
    kinds.add(topic.split("/")[1])
    d = c.get("device", {})
    check(d.get("identifiers") == [identifier], f"{topic}: identifiers {d.get('identifiers')} != [{identifier}]")
    check(str(d.get("name", "")).lower() == socket.gethostname().split(".")[0].lower(), f"{topic}: device name {d.get('name')}")
    check(d.get("sw_version") == version, f"{topic}: sw_version {d.get('sw_version')}")
    check(f"/{identifier}/" in topic, f"{topic}: the identifier in the topic")
    check(availability and c.get("availability_topic") == availability[-1]["topic"], f"{topic}: availability topic")
    if "state_topic" in c:
        check(states and c["state_topic"] == states[-1]["topic"], f"{topic}: state topic {c['state_topic']}")
for kind in ("sensor", "switch", "select", "number", "button"):
    check(kind in kinds, f"a {kind} entity")
if states:
    state = json.loads(states[-1]["payload"])
    sensors = 0
    for topic, m in configs.items():
        if topic.split("/")[1] != "sensor":
            continue
        c = json.loads(m["payload"])
        key = re.fullmatch(r"\{\{ value_json\.(\w+) \}\}", c.get("value_template", ""))
        check(key, f"{topic}: value template {c.get('value_template')}")
        if key:
            value = state.get(key.group(1))
            check(isinstance(value, (int, float)) and not isinstance(value, bool),
                  f"{topic}: {key.group(1)} = {value!r} is no number")
            sensors += 1
    # The stand-in bridge's machine: memory at 42.5 %, the GPU at 7 %, one
    # NVMe disk at 38 °C and 75 % used.
    for key, want in (("memory_used", 42.5), ("gpu_load", 7), ("disk_nvme_disk_temperature", 38),
                      ("disk_nvme_disk_used", 75)):
        check(state.get(key) == want, f"{key} {state.get(key)} != {want}")
    print(f"{len(configs)} configs ({', '.join(sorted(kinds))}), {sensors} sensors with numbers: "
          + ", ".join(f"{k}={v}" for k, v in sorted(state.items()) if isinstance(v, (int, float))))
if failures:
    print(("FAILED" if final else "not yet") + ":\n  " + "\n  ".join(failures[:10]))
sys.exit(1 if failures else 0)
PY
done
[ -n "$checked" ] || svc_fail "the discovery or the states were not as Home Assistant needs them (messages: $SVC_WORK/messages.jsonl)"

# --- a command: a payload the switch does not take changes nothing, "OFF"
# switches the screen off in the settings file and in the next state.
SCREEN_SET=$(python3 -c 'import json,sys; print(next(json.loads(m["payload"])["command_topic"] for m in map(json.loads, open(sys.argv[1])) if "/switch/" in m["topic"] and m["topic"].endswith("/screen/config")))' "$SVC_WORK/messages.jsonl") ||
  svc_fail "no command topic for the screen"
setting() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1], encoding="utf-8"))["setup"].get("offDisplay"))' "$RUN/Deriziz3.json"; }
[ "$(setting)" = True ] || svc_fail "the screen should be on before the command: offDisplay $(setting)"
rm -f "$SVC_WORK/command.jsonl"
listen 5 "$SVC_WORK/command.jsonl" "$SCREEN_SET" "MAYBE" || svc_fail "the listener failed"
[ "$(setting)" = True ] || svc_fail "an invalid payload changed the screen setting"
svc_wait_output "$OUT" "MQTT命令无效，已忽略" 10 || svc_fail "the invalid payload was not reported"
rm -f "$SVC_WORK/command.jsonl"
listen 5 "$SVC_WORK/command.jsonl" "$SCREEN_SET" "OFF" || svc_fail "the listener failed"
python3 - "$SVC_WORK/command.jsonl" <<'PY' || svc_fail "the screen command did not show in the state"
import json, sys
states = [json.loads(m["payload"]) for m in map(json.loads, open(sys.argv[1], encoding="utf-8")) if m["topic"].endswith("/state")]
if not states or states[-1].get("screen") != "OFF":
    sys.exit(f"states after the command: {[s.get('screen') for s in states]}")
PY
[ "$(setting)" = False ] || svc_fail "the screen command did not reach the settings file: offDisplay $(setting)"
echo "screen command: an invalid payload ignored, OFF in the settings file and the state"

# --- TLS, which this build's library lacks: asked for on the settings page
python3 "$SVC_WORK/web.py" tls "$BROKER_PORT" ||
  svc_fail "with TLS asked for on the settings page, the status line never said it is unavailable"
connects_before=$(grep -c -- "$PROGRAM_CONNECTS" "$BROKER/broker.log")
rm -f "$SVC_WORK/after_tls.jsonl"
listen 8 "$SVC_WORK/after_tls.jsonl" || svc_fail "the listener failed"
python3 - "$SVC_WORK/after_tls.jsonl" <<'PY' || svc_fail "the program went on reporting without TLS"
import json, sys
messages = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
availability = [m["payload"] for m in messages if m["topic"].endswith("/availability")]
fresh = [m["topic"] for m in messages if not m["retain"] and not m["topic"].startswith("$")]
if availability != ["offline"]:
    sys.exit(f"availability after the switch: {availability}")
if fresh:
    sys.exit(f"messages sent after the switch: {fresh}")
PY
connects_after=$(grep -c -- "$PROGRAM_CONNECTS" "$BROKER/broker.log")
[ "$connects_after" = "$connects_before" ] || svc_fail "the program connected again in the clear"
echo "with TLS asked for: status line says so, availability offline, no new connection"

tr -d '\r' < "$OUT" | grep -qF "$BROKER_PASSWORD" && svc_fail "the broker's password is in the program's output"
timeout 60 "$WINE" "$WIN_BIN/host_message.exe" tray quit >/dev/null || svc_fail "tray window not found"
wait "$SVC_SERVICE_PID"; rc=$?
SVC_SERVICE_PID=
[ "$rc" = 0 ] || svc_fail "service exited $rc"
echo "windows mqtt test: OK"
