#!/usr/bin/env bash
# The installer installs silently and the installed program starts from its
# folder: it seeds its settings there, creates logs/ and img/, runs its tray and
# power threads, looks for the screen, and stops through the tray's "退出".
set -uo pipefail
source "$(dirname "$0")/service_env.sh"
trap svc_cleanup EXIT
SETUP="$CASESCREEN_WINDOWS_BUILD/casescreen-setup.exe"
[ -f "$SETUP" ] || svc_fail "missing $SETUP; run scripts/windows.sh"
svc_setup
DIR=$(wine_unixpath 'C:\Program Files\casescreen')
[ -n "$DIR" ] || svc_fail "no path from winepath"
rm -rf "$DIR"
t0=$SECONDS
timeout 300 "$WINE" "$SETUP" /S >/dev/null 2>&1 || svc_fail "silent install failed"
"$WINESERVER" -w
echo "installed in $((SECONDS - t0)) s"
[ -f "$DIR/casescreen.exe" ] || svc_fail "casescreen.exe not installed"
grep -Eq '"initial_password": *"[0-9]{6}"' "$DIR/install.json" || svc_fail "no initial password in install.json"

OUT="$SVC_WORK/installed.log"
(cd "$DIR" && exec timeout 300 "$WINE" ./casescreen.exe > "$OUT" 2>&1) &
SVC_SERVICE_PID=$!
svc_wait_output "$OUT" "开始监听系统电源事件..." 120 || svc_fail "installed program did not start: $(tr -d '\r' < "$OUT" | tail -5)"
svc_wait_output "$OUT" "找不到设备" 60 || svc_fail "installed program does not look for the screen"
[ -f "$DIR/Deriziz3.json" ] && [ -d "$DIR/logs" ] && [ -d "$DIR/img" ] || svc_fail "data files not created in $DIR"
timeout 60 "$WINE" "$CASESCREEN_WINDOWS_BUILD/bin/host_message.exe" tray quit >/dev/null || svc_fail "tray window not found"
wait "$SVC_SERVICE_PID"; rc=$?
SVC_SERVICE_PID=
[ "$rc" = 0 ] || svc_fail "installed program exited $rc after 退出"
echo "installed program test: OK"
