# Sourced by the Windows tests: a private wine prefix under the Windows build
# tree, quiet start-up, COM port mapping and a runner.
#
#   CASESCREEN_WINDOWS_BUILD   build tree (default: <repo>/build-windows)
#   WINEPREFIX                 default: $CASESCREEN_WINDOWS_BUILD/wineprefix
#
#   wine_init                  creates and initialises the prefix once
#   wine_map_com PORT DEVICE   maps e.g. COM9 to /dev/pts/N (or a symlink to it)
#   wine_run [-t SECONDS] PROGRAM [ARGS...]
#                              runs a Windows program under a virtual X server,
#                              ended after SECONDS (default 120)
#   wine_unixpath WINPATH      the Unix path of a path inside the prefix
#   wine_stop                  ends this prefix's wine processes

CASESCREEN_ROOT="${CASESCREEN_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}"
CASESCREEN_WINDOWS_BUILD="${CASESCREEN_WINDOWS_BUILD:-$CASESCREEN_ROOT/build-windows}"
export WINEPREFIX="${WINEPREFIX:-$CASESCREEN_WINDOWS_BUILD/wineprefix}"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko download prompts.
export WINEDLLOVERRIDES="mscoree,mshtml="
# Debian's "wine" wrapper insists on the 32-bit loader; the 64-bit one is enough.
if [ -x /usr/lib/wine/wine64 ]; then
  WINE=/usr/lib/wine/wine64
else
  WINE=$(command -v wine64 || command -v wine)
fi
export WINE
export WINESERVER="${WINESERVER:-$(command -v wineserver)}"

# The wine server outlives the program that started it and keeps that
# program's output streams; started here, it writes to its own log instead.
wine_server_up() {
  mkdir -p "$WINEPREFIX"
  "$WINESERVER" -p5 >>"$CASESCREEN_WINDOWS_BUILD/wineserver.log" 2>&1 </dev/null || true
}

wine_init() {
  if [ -f "$WINEPREFIX/system.reg" ] && [ -f "$WINEPREFIX/.initialised" ]; then
    return 0
  fi
  wine_server_up
  timeout 300 xvfb-run -a "$WINE" wineboot -i >/dev/null 2>&1 || { echo "wineboot failed" >&2; return 1; }
  "$WINESERVER" -w
  touch "$WINEPREFIX/.initialised"
}

wine_stop() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
}

# Wine reads HKLM\Software\Wine\Ports when its services start, so the prefix's
# wine processes are ended after the change and the next program sees the port.
wine_map_com() {
  local port="$1" device="$2"
  wine_server_up
  "$WINE" reg add 'HKLM\Software\Wine\Ports' /v "$port" /t REG_SZ /d "$device" /f >/dev/null 2>&1 ||
    { echo "cannot map $port" >&2; return 1; }
  wine_stop
}

wine_run() {
  local seconds=120
  if [ "${1:-}" = "-t" ]; then seconds="$2"; shift 2; fi
  wine_server_up
  timeout "$seconds" xvfb-run -a "$WINE" "$@"
}

wine_unixpath() {
  wine_server_up
  "$WINE" winepath -u "$1" 2>/dev/null | tr -d '\r'
}
