#!/usr/bin/env bash
# Installs what the service needs, builds it and runs it. When no case screen is
# attached (and CASESCREEN_PORT is not set), the screen emulator stands in for it.
# Settings and uploaded pictures live in ./run/data (CONFIG_PATH overrides).
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
./scripts/bootstrap.sh
./scripts/build.sh build -DCASESCREEN_TESTS=OFF -DCASESCREEN_BENCH=OFF

# External tools the collector runs, linked into the resource tree.
mkdir -p resources/bin/linux resources/intel
[ -e resources/bin/linux/smartctl ] || ln -sf "$(command -v smartctl || echo /usr/sbin/smartctl)" resources/bin/linux/smartctl
[ -e resources/intel/intel_gpu_top ] || ln -sf "$(command -v intel_gpu_top || echo /usr/bin/intel_gpu_top)" resources/intel/intel_gpu_top

# The installation's initial password: six random digits, made once and shown once.
if [ ! -f resources/install.json ]; then
  pw=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ' | tail -c 6)
  pw=$(printf '%06d' "$((10#$pw % 1000000))")
  umask 077
  printf '{\n  "initial_password": "%s"\n}' "$pw" > resources/install.json
  umask 022
  echo "Initial password for the web admin (user admin): $pw   (shown once; stored in resources/install.json)"
fi

export CONFIG_PATH="${CONFIG_PATH:-$top/run/data}"
mkdir -p "$CONFIG_PATH"

screen_attached() {
  for d in /sys/bus/usb/devices/*; do
    [ -f "$d/idVendor" ] || continue
    if [ "$(cat "$d/idVendor")" = "0416" ] && [ "$(cat "$d/idProduct")" = "90a1" ]; then return 0; fi
  done
  return 1
}

emulator_pid=""
if [ -z "${CASESCREEN_PORT:-}" ] && ! screen_attached; then
  mkdir -p run
  "$top/build/casescreen-emulator" --link "$top/run/screen" --port 5124 --out-dir "$top/run/screen-out" \
    > run/emulator.log 2>&1 &
  emulator_pid=$!
  for _ in $(seq 50); do [ -e run/screen ] && break; sleep 0.1; done
  export CASESCREEN_PORT="$top/run/screen"
  echo "No case screen attached: the emulator stands in for it."
  echo "  Screen:    http://localhost:5124/   (emulator log: run/emulator.log)"
fi
echo "  Web admin: http://localhost:5123/   (user admin)"
echo "  Data:      $CONFIG_PATH"

cd resources
status=0
"$top/build/casescreen" || status=$?
[ -n "$emulator_pid" ] && kill "$emulator_pid" 2>/dev/null || true
exit $status
