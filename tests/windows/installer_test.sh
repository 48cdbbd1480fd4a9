#!/usr/bin/env bash
# Under wine: the installer installs silently, the uninstaller removes the
# program but keeps the owner's data, and "/REMOVEDATA" removes that too.
# Needs build-windows/casescreen-setup.exe from scripts/windows.sh.
set -euo pipefail
source "$(dirname "$0")/wine_env.sh"
SETUP="$CASESCREEN_WINDOWS_BUILD/casescreen-setup.exe"
PORTABLE="$CASESCREEN_WINDOWS_BUILD/portable"
[ -f "$SETUP" ] || { echo "missing $SETUP; run scripts/windows.sh" >&2; exit 1; }
wine_init

fail() { echo "installer test: $*" >&2; exit 1; }
install_silently() {
  wine_run -t 300 "$SETUP" /S >/dev/null 2>&1 || fail "silent install failed"
  "$WINESERVER" -w
}
# The uninstaller copies itself away and returns at once; wait for the copy.
uninstall_silently() {
  wine_run -t 300 "$DIR/uninstall.exe" /S "$@" >/dev/null 2>&1 || fail "uninstall failed"
  "$WINESERVER" -w
}
registered() { "$WINE" reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\casescreen' >/dev/null 2>&1; }

DIR=$(wine_unixpath 'C:\Program Files\casescreen')
MENU=$(wine_unixpath 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\casescreen')
[ -n "$DIR" ] && [ -n "$MENU" ] || fail "no paths from winepath"
rm -rf "$DIR" "$MENU"

# --- install: every shipped file arrives, byte for byte
install_silently
(cd "$PORTABLE" && find . -type f) | while read -r f; do
  cmp -s "$PORTABLE/$f" "$DIR/$f" || fail "$f not installed"
done
for f in uninstall.exe Deriziz3_win.json static/web/login.html; do
  [ -f "$DIR/$f" ] || fail "$f missing"
done
[ -f "$MENU/casescreen.lnk" ] || fail "no Start-menu entry"
registered || fail "no uninstall registration"
if [ -f "$PORTABLE/casescreen-initpw.exe" ]; then
  grep -Eq '"initial_password": *"[0-9]{6}"' "$DIR/install.json" || fail "no initial password in install.json"
fi
# While the smoke program stands in for the service, the installed copy must
# run from its folder with the DLL beside it.
if [ ! -f "$CASESCREEN_WINDOWS_BUILD/bin/casescreen.exe" ]; then
  out=$(cd "$DIR" && wine_run -t 120 ./casescreen.exe | tr -d '\r' | tail -n1)
  [ "$out" = "OK" ] || fail "installed program does not run: $out"
fi

# --- the owner's data, as the program would leave it
mkdir -p "$DIR/img" "$DIR/logs"
echo '{}' > "$DIR/Deriziz3.json"
echo '[]' > "$DIR/custom_panels.json"
echo pic > "$DIR/img/mine.png"
echo font > "$DIR/fonts/mine.ttf"
echo log > "$DIR/logs/app.log"
[ -f "$DIR/install.json" ] || echo '{"initial_password": "123456"}' > "$DIR/install.json"
DATA=(Deriziz3.json custom_panels.json install.json img/mine.png fonts/mine.ttf logs/app.log)

# --- plain uninstall: program gone, data kept
uninstall_silently
for f in "${DATA[@]}"; do [ -f "$DIR/$f" ] || fail "uninstall removed $f"; done
left=$(cd "$DIR" && find . -type f | sed 's|^\./||' | sort)
expected=$(printf '%s\n' "${DATA[@]}" | sort)
[ "$left" = "$expected" ] || fail "uninstall left program files: $(comm -23 <(echo "$left") <(echo "$expected") | tr '\n' ' ')"
[ ! -e "$MENU" ] || fail "Start-menu entry left"
! registered || fail "uninstall registration left"

# --- reinstall over the data keeps it; uninstall with /REMOVEDATA clears all
install_silently
for f in "${DATA[@]}"; do [ -f "$DIR/$f" ] || fail "reinstall lost $f"; done
uninstall_silently /REMOVEDATA
[ ! -e "$DIR" ] || fail "/REMOVEDATA left $(cd "$DIR" && find . | tr '\n' ' ')"
echo "installer test: OK"
