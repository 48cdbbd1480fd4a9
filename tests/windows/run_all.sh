#!/usr/bin/env bash
# Every Windows test under wine, after scripts/windows.sh has built the programs
# and the installer.
set -euo pipefail
dir="$(dirname "$0")"
"$dir/smoke_test.sh"
"$dir/installer_test.sh"
