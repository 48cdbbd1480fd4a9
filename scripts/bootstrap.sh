#!/usr/bin/env bash
# Installs every build, run and test dependency from Debian packages. Safe to run again.
#   --windows  also the Windows cross-build tools (mingw-w64, NSIS, wine)
#   --test     also the test tools; implies --windows
set -euo pipefail
TEST=0
WINDOWS=0
for arg in "$@"; do
  case "$arg" in
    --test) TEST=1; WINDOWS=1 ;;
    --windows) WINDOWS=1 ;;
    *) echo "usage: $0 [--test] [--windows]" >&2; exit 2 ;;
  esac
done
PKGS=(
  build-essential cmake ninja-build ccache mold pkg-config git
  libserialport-dev libmicrohttpd-dev libgnutls28-dev libcurl4-openssl-dev nlohmann-json3-dev
  libzip-dev libpng-dev libjpeg62-turbo-dev libwebp-dev libfreetype-dev libsensors-dev
  libsodium-dev libspdlog-dev libfmt-dev libpugixml-dev libsystemd-dev libmosquitto-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  smartmontools intel-gpu-tools fonts-wqy-microhei
)
if [ "$WINDOWS" = 1 ]; then
  # Cross compilers with the posix thread model, the autotools that Debian's
  # source packages need, the installer compiler and wine to run the results.
  PKGS+=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
         autoconf automake libtool dpkg-dev python3
         nsis wine64 wine xvfb xauth mono-mcs)
fi
if [ "$TEST" = 1 ]; then
  # prometheus: promtool and a real server that scrapes the service in the metrics tests;
  # mosquitto: the broker the MQTT tests start on a port of their own.
  PKGS+=(chromium python3 python3-pil python3-numpy wrk systemd dpkg-dev fakeroot prometheus mosquitto)
  command -v npm >/dev/null 2>&1 || PKGS+=(nodejs npm)
fi
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
