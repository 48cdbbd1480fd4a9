#!/usr/bin/env bash
# Cross-builds the Windows program into build-windows/, assembles the portable
# folder build-windows/portable/ (programs, the HTTP server DLL and the resource
# tree beside them: on Windows the program's folder is also its data folder) and
# makes the installer build-windows/casescreen-setup.exe.
# Extra arguments go to the CMake configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD="$ROOT/build-windows"
HOST=x86_64-w64-mingw32

DEPS=$(./scripts/windows_deps.sh)
./scripts/build.sh "$BUILD" -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCASESCREEN_WINDOWS_DEPS="$DEPS" -DCASESCREEN_TESTS=OFF -DCASESCREEN_BENCH=OFF "$@"

# Every program of the Windows build lands in bin/ with the DLL beside it.
BIN="$BUILD/bin"
PORTABLE="$BUILD/portable"
STAGE="$BUILD/portable.tmp"
rm -rf "$STAGE"
mkdir -p "$STAGE"
for exe in casescreen.exe casescreen-initpw.exe casescreen-passwd.exe; do
  [ -f "$BIN/$exe" ] || { echo "windows: $exe was not built" >&2; exit 1; }
  cp "$BIN/$exe" "$STAGE/"
done
cp "$BIN"/libmicrohttpd-*.dll "$STAGE/"
$HOST-strip "$STAGE"/*.exe "$STAGE"/*.dll

# The hardware-monitor bridge, a .NET program (not stripped: it is no native
# image). Compiled against the real monitor library when the owner has put it
# in the resource tree, otherwise against the test stand-in with the same
# object model; either way it loads the real one from its folder at run time,
# and the stand-in is never shipped.
mkdir -p "$BUILD/hwbridge"
MONITOR_LIB="$ROOT/resources/LibreHardwareMonitorLib.dll"
if [ ! -f "$MONITOR_LIB" ]; then
  MONITOR_LIB="$BUILD/hwbridge/LibreHardwareMonitorLib.dll"
  mcs -nologo -target:library -out:"$MONITOR_LIB" tests/fixtures/hardware_monitor/LibreHardwareMonitorLib.cs
fi
./scripts/build_hwbridge.sh "$BUILD/hwbridge/casescreen-hwbridge.exe" "$MONITOR_LIB"
cp "$BUILD/hwbridge/casescreen-hwbridge.exe" "$STAGE/"
# The resource tree without the Linux tools and the dev tree's password file.
tar -C resources --exclude=./bin --exclude=./intel --exclude=./install.json -cf - . | tar -C "$STAGE" -xf -

# Only the HTTP server DLL may be needed beside the programs; everything else
# they import must be a Windows system DLL.
for exe in "$STAGE"/*.exe; do
  while read -r dll; do
    case "$dll" in
      libmicrohttpd-*.dll) [ -f "$STAGE/$dll" ] || { echo "windows: $dll missing beside $exe" >&2; exit 1; } ;;
      lib*.dll|*mingw*|*pthread*) echo "windows: $(basename "$exe") needs $dll" >&2; exit 1 ;;
    esac
  done < <($HOST-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p')
done

rm -rf "$PORTABLE"
mv "$STAGE" "$PORTABLE"

# The uninstaller removes exactly the shipped files, so whatever the owner
# added to the folder stays unless they ask for their data to go.
LIST="$BUILD/shipped_files.nsh"
{
  (cd "$PORTABLE" && find . -type f | sed 's|^\./||' | sort) | while read -r f; do
    printf 'Delete "$INSTDIR\\%s"\n' "${f//\//\\}"
  done
  (cd "$PORTABLE" && find . -mindepth 1 -type d | sed 's|^\./||' | sort -r) | while read -r d; do
    printf 'RMDir "$INSTDIR\\%s"\n' "${d//\//\\}"
  done
} > "$LIST.tmp"
mv -f "$LIST.tmp" "$LIST"

VERSION=$(sed -n 's/^project(casescreen VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
makensis -V2 -DPORTABLE="$PORTABLE" -DSHIPPED_FILES="$LIST" -DVERSION="$VERSION" \
  -DOUTFILE="$BUILD/casescreen-setup.exe.tmp" packaging/windows/casescreen.nsi
mv -f "$BUILD/casescreen-setup.exe.tmp" "$BUILD/casescreen-setup.exe"
echo "$PORTABLE"
echo "$BUILD/casescreen-setup.exe"
