#!/usr/bin/env bash
# Runs the installed program as its unit confines it, without systemd: as the
# user casescreen, with exactly the unit's capabilities (bounding and ambient
# sets) and no_new_privs, in a mount namespace whose root is read-only but for
# the state directory (with a /tmp of its own and no home directories), and in
# a network namespace of its own (its port 5123 is its own). Against the screen
# emulator it checks that frames arrive, the admin logs in and saves a panel,
# the telemetry tables are filled, and a stand-in SMART tool, given a spinning
# disk sda to read, finds itself started without sudo and with the rights it
# needs. Prints one line per check; exits non-zero when one fails.
#
#   scripts/confined_run.sh BUILD_TREE [PASSWORD]
#     root, the package installed; scripts/deb_test.sh runs it. The admin logs
#     in with PASSWORD, by default the installation's initial password.
set -euo pipefail
build="$(realpath "$1")"
unit=/usr/lib/systemd/system/casescreen.service
data=/var/lib/casescreen
program=/usr/lib/casescreen/casescreen

failed=0
check() {  # check "what" command...
  local what="$1"
  shift
  if "$@"; then
    echo "    ok    $what"
  else
    failed=1
    echo "    FAIL  $what"
  fi
}

# The unit's capabilities, as setpriv names them (+sys_rawio,+perfmon,...).
unit_caps=$(sed -n 's/^AmbientCapabilities=//p' "$unit")
bounding=$(sed -n 's/^CapabilityBoundingSet=//p' "$unit")
as_setpriv() { local out="" c; for c in $1; do c="${c#CAP_}"; out+="+${c,,},"; done; echo "${out%,}"; }
caps=$(as_setpriv "$unit_caps")
bounding_caps=$(as_setpriv "$bounding")

work=$(mktemp -d /var/tmp/casescreen-confined.XXXXXX)
chmod 0755 "$work"
emu=""
confined=""
cleanup() {
  [ -n "$confined" ] && kill -TERM "$confined" 2>/dev/null && wait "$confined" 2>/dev/null || true
  [ -n "$emu" ] && kill -TERM "$emu" 2>/dev/null && wait "$emu" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The emulator's terminal belongs to dialout, as the udev rule gives the screen's port.
"$build/casescreen-emulator" --link "$work/screen" --port 0 --ready-file "$work/emulator.json" --quiet \
  >"$work/emulator.log" 2>&1 &
emu=$!
for _ in $(seq 100); do [ -s "$work/emulator.json" ] && break; sleep 0.1; done
pty=$(readlink -f "$work/screen")
chgrp dialout "$pty"
chmod 0660 "$pty"
emu_port=$(sed -n 's/.*"http_port": *\([0-9]*\).*/\1/p' "$work/emulator.json")

# The stand-in SMART tool: notes how it was started and what it may do, then
# prints attribute 194 of a disk at 37 °C.
cat >"$work/smartctl" <<'EOF'
#!/bin/sh
report=/var/lib/casescreen/smartctl-report.txt
{
  echo "user $(id -un)"
  grep -E '^(NoNewPrivs|CapEff|CapAmb):' /proc/$$/status
  echo "parent $(cat /proc/$PPID/comm)"
  echo "args $*"
  if touch /usr/share/casescreen/written-by-smartctl 2>/dev/null; then echo "outside writable"; else echo "outside read-only"; fi
} >"$report"
echo "194 Temperature_Celsius     0x0022   037   045   000    Old_age   Always       -       37 (Min/Max 20/45)"
EOF
chmod 0755 "$work/smartctl"
smartctl_target=$(readlink -f /usr/share/casescreen/bin/linux/smartctl)
pw="${2:-$(sed -n 's/.*"initial_password": "\([0-9]*\)".*/\1/p' "$data/install.json")}"

# The confinement, then the program. unshare's own process stays in the new
# namespaces: curl reaches the web port through it.
unshare --mount --net --fork --propagation private bash -euc '
  work="$1" data="$2" program="$3" caps="$4" bounding_caps="$5" smartctl_target="$6"
  ip link set lo up
  # A spinning internal disk sda for the probes, and the stand-in tool.
  mount -t tmpfs -o mode=0755 casescreen-blocks /sys/block
  mkdir -p /sys/block/sda/queue
  echo 1 >/sys/block/sda/queue/rotational
  echo 0 >/sys/block/sda/removable
  mount --bind "$work/smartctl" "$smartctl_target"
  # PrivateTmp, ProtectHome, ProtectKernelTunables, ProtectSystem=strict with the
  # state directory writable; then the working directory and UMask.
  mount -t tmpfs -o mode=1777 casescreen-tmp /tmp
  for home in /home /root; do [ -d "$home" ] && mount -t tmpfs -o mode=0755 casescreen-home "$home"; done
  mount --bind "$data" "$data"
  mount -o remount,bind,ro /sys
  mount -o remount,bind,ro /
  cd "$data"
  umask 0077
  exec setpriv --reuid casescreen --regid casescreen --init-groups \
    --bounding-set "-all,$bounding_caps" --inh-caps "-all,$caps" --ambient-caps "$caps" --no-new-privs \
    env -i CONFIG_PATH="$data" CASESCREEN_PORT="$work/screen" PATH=/usr/sbin:/usr/bin:/sbin:/bin \
    "$program"
' confined "$work" "$data" "$program" "$caps" "$bounding_caps" "$smartctl_target" >"$work/service.log" 2>&1 &
confined=$!
in_ns() { nsenter -t "$confined" -n "$@"; }

for _ in $(seq 200); do grep -q '成功连接' "$work/service.log" 2>/dev/null && break; sleep 0.1; done
frames=0
for _ in $(seq 100); do
  frames=$(curl -s "http://127.0.0.1:$emu_port/stats" | sed -n 's/.*"frames": *\([0-9]*\).*/\1/p')
  [ "${frames:-0}" -ge 1 ] && break
  sleep 0.2
done
check "frames arrive on the screen" test "${frames:-0}" -ge 1

# Capability sets as sorted lists of lower-case names without "cap_".
mask_caps() { capsh --decode="$1" | sed 's/^.*=//' | tr ',' '\n' | sed 's/^cap_//' | sort | tr '\n' ' '; }
unit_list() { tr ' ' '\n' <<<"$1" | sed 's/^CAP_//' | tr 'A-Z' 'a-z' | grep . | sort | tr '\n' ' '; }
status_field() { sed -n "s/^$2:[[:space:]]*//p" <<<"$1"; }
pid=$(pgrep -P "$confined" -x casescreen || true)
status=$(cat "/proc/$pid/status" 2>/dev/null || true)
confined_as_the_unit() {
  [ -n "$pid" ] && [ "$(status_field "$status" Uid | awk '{print $2}')" = "$(id -u casescreen)" ] &&
    [ "$(status_field "$status" NoNewPrivs)" = 1 ] &&
    [ "$(mask_caps "$(status_field "$status" CapAmb)")" = "$(unit_list "$unit_caps")" ] &&
    [ "$(mask_caps "$(status_field "$status" CapBnd)")" = "$(unit_list "$bounding")" ]
}
check "runs as casescreen with no_new_privs and exactly the unit's capabilities" confined_as_the_unit

jar="$work/cookies"
login=$(in_ns curl -s -c "$jar" -o /dev/null -w '%{http_code} %{redirect_url}' \
  --data-urlencode username=admin --data-urlencode "password=$pw" http://127.0.0.1:5123/)
check "the admin logs in" bash -c "[[ '$login' == '302 '*'/config' ]]"
saved=$(in_ns curl -s -b "$jar" -o "$work/save.json" -w '%{http_code}' -H 'Content-Type: application/json' \
  --data '{"panels": [{"id": "confined", "name": "confined", "checked": true, "sensor": []}]}' \
  http://127.0.0.1:5123/save_custom_panels)
echo "          save: $saved $(head -c 300 "$work/save.json" 2>/dev/null)"
check "a saved panel is written to the state directory, the user's" bash -c "[ '$saved' = 200 ] &&
  grep -q '\"confined\"' '$data/custom_panels.json' && [ \"\$(stat -c %U '$data/custom_panels.json')\" = casescreen ]"

# The collector's first cycles: the editor lists the machine's values, the disk probe has run.
for _ in $(seq 100); do [ -f "$data/smartctl-report.txt" ] && break; sleep 0.2; done
sleep 2
in_ns curl -s -b "$jar" -o "$work/editor.html" http://127.0.0.1:5123/custom_panel || true
check "the telemetry tables are filled" bash -c "grep -q net_ip_address '$work/editor.html' && grep -q cpu_percent '$work/editor.html' &&
  ! grep -q '插入信息错误' '$work/service.log'"
report=$(cat "$data/smartctl-report.txt" 2>/dev/null || true)
sed 's/^/          smartctl: /' <<<"$report"
smart_tool_as_needed() {
  local effective
  effective=$(mask_caps "$(status_field "$report" CapEff)")
  grep -qx 'user casescreen' <<<"$report" && grep -qx 'parent casescreen' <<<"$report" &&
    [ "$(status_field "$report" NoNewPrivs)" = 1 ] && grep -qx 'args -A /dev/sda' <<<"$report" &&
    [[ " $effective" == *" sys_rawio "* && " $effective" == *" dac_read_search "* ]] &&
    ! grep -q '获取失败' "$work/service.log"
}
check "the SMART tool runs without sudo, as casescreen, with the rights to read the disk" smart_tool_as_needed
check "the root file system is read-only for it" grep -qx 'outside read-only' <<<"$report"
rm -f "$data/smartctl-report.txt"

kill -TERM "$pid" 2>/dev/null || true
for _ in $(seq 100); do kill -0 "$confined" 2>/dev/null || break; sleep 0.1; done
check "stops on SIGTERM" bash -c "! kill -0 $confined 2>/dev/null && grep -q '正在关闭服务器' '$work/service.log'"
wait "$confined" 2>/dev/null || true
confined=""
[ "$failed" -eq 0 ] || { echo "    --- service output"; sed 's/^/    /' "$work/service.log" | tail -n 60; }
exit "$failed"
