#!/usr/bin/env bash
# The Windows program under wine with the screen emulator on COM9:
#  - frames reach the screen;
#  - a second copy prints its message, opens the local web address and exits 1;
#  - a missing icon.ico gives the red icon and its message;
#  - a suspend broadcast to "PowerEventMonitor" turns the screen off right after a
#    frame start; after the resume and its 3 s wait the link comes back with a
#    whole frame;
#  - the tray's "退出" switches the screen off and the program exits 0.
set -uo pipefail
source "$(dirname "$0")/service_env.sh"
trap svc_cleanup EXIT
svc_setup
svc_emulator_start

RUN="$SVC_WORK/program"
cp -r "$PORTABLE" "$RUN"
rm -f "$RUN/static/images/icon.ico"
OUT="$SVC_WORK/service.log"
(cd "$RUN" && CASESCREEN_PORT=COM9 exec timeout 600 "$WINE" ./casescreen.exe > "$OUT" 2>&1) &
SVC_SERVICE_PID=$!
t0=$SECONDS

svc_wait_stat 180 's["frames"] >= 1 and s["packets"] >= 15360' || svc_fail "no whole frame reached the screen"
echo "first whole frame after $((SECONDS - t0)) s"
svc_wait_output "$OUT" "开始监听系统电源事件..." 30 || svc_fail "power listener did not start"
grep -qF "当前是windows系统" "$OUT" || svc_fail "start-up line missing"
grep -qF "图标文件 icon.ico 未找到，使用默认图标" "$OUT" || svc_fail "missing icon not reported"
[ -f "$RUN/Deriziz3.json" ] || svc_fail "Deriziz3.json not seeded beside the program"
[ -d "$RUN/logs" ] && [ -d "$RUN/img" ] || svc_fail "logs/ and img/ not created beside the program"

# --- second copy
second=$(cd "$RUN" && timeout 120 "$WINE" ./casescreen.exe 2>&1 | tr -d '\r'); rc=$?
echo "$second" | grep -qF "程序已在运行，禁止重复启动！" || svc_fail "second copy: no message: $second"
[ "$rc" = 1 ] || svc_fail "second copy exited $rc"
if svc_wait_output "$(svc_browser_log)" "http://127.0.0.1:5123" 20; then
  echo "second copy opened the browser at http://127.0.0.1:5123"
else
  svc_fail "second copy did not open the browser"
fi

# --- sleep and resume
r=$(timeout 60 "$WINE" "$WIN_BIN/host_message.exe" power suspend | tr -d '\r')
[ "$r" = "result=1" ] || svc_fail "suspend not granted: $r"
svc_wait_output "$OUT" "进入休眠/睡眠状态" 30 || svc_fail "display loop did not see the suspend"
# The last events before the resume: a frame start, then the screen-off command.
events=$(svc_stats | python3 -c '
import json,sys
s=json.load(sys.stdin)
print(" ".join(s["events"][-4:]))')
echo "events at sleep: $events"
case "$events" in
  *"frame_start screen_off") ;;
  *) svc_fail "expected a frame start then screen off, got: $events" ;;
esac
sleep 4
off_frames=$(svc_stats | python3 -c 'import json,sys; print(json.load(sys.stdin)["frames"])')
sleep 3
[ "$(svc_stats | python3 -c 'import json,sys; print(json.load(sys.stdin)["frames"])')" = "$off_frames" ] ||
  svc_fail "frames sent while the host sleeps"
packets_before=$(svc_stats | python3 -c 'import json,sys; print(json.load(sys.stdin)["packets"])')
t1=$SECONDS
r=$(timeout 60 "$WINE" "$WIN_BIN/host_message.exe" power resume | tr -d '\r')
echo "resume handled after $((SECONDS - t1)) s ($r)"
[ $((SECONDS - t1)) -ge 3 ] || svc_fail "resume handler did not wait 3 s"
# The first frame of the new link goes out whole: 15,360 block packets.
svc_wait_stat 60 "s['frames'] > $off_frames and s['packets'] - $packets_before >= 15360" ||
  svc_fail "no whole frame after the resume"
echo "whole frame $((SECONDS - t1)) s after the resume"

# --- tray quit
offs=$(svc_stats | python3 -c 'import json,sys; print(json.load(sys.stdin)["screen_off_commands"])')
timeout 60 "$WINE" "$WIN_BIN/host_message.exe" tray quit >/dev/null || svc_fail "tray window not found"
wait "$SVC_SERVICE_PID"; rc=$?
SVC_SERVICE_PID=
[ "$rc" = 0 ] || svc_fail "service exited $rc after 退出"
grep -qF "托盘图标已退出" "$OUT" || svc_fail "tray quit message missing"
svc_wait_stat 10 "s['screen_off_commands'] > $offs" || svc_fail "screen not switched off at quit"
echo "service test: OK"
