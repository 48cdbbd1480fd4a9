#!/usr/bin/env bash
# Installs every build, run and test dependency from Debian packages. Safe to run again.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config git
  libserialport-dev libmicrohttpd-dev libcurl4-openssl-dev nlohmann-json3-dev
  libzip-dev libpng-dev libjpeg62-turbo-dev libfreetype-dev libsensors-dev
  libsodium-dev libspdlog-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
  smartmontools intel-gpu-tools fonts-wqy-microhei
)
if [ "${1:-}" = "--test" ]; then
  PKGS+=(chromium python3 python3-pil python3-numpy wrk)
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
