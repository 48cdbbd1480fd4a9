#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the normal build,
# then the same tests under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the Windows build under wine, then the browser tests.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/bootstrap.sh --test

./scripts/build.sh build
ctest --test-dir build --output-on-failure -j2
./scripts/deb_test.sh build

./scripts/build.sh build-asan -DCASESCREEN_SANITIZE=ON -DCASESCREEN_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j2

# The Windows cross build (dependencies come from a cache after the first run),
# then its programs and installer under wine.
./scripts/windows.sh
tests/windows/smoke_test.sh
tests/windows/installer_test.sh

if [ -f tests/browser/package.json ]; then
  ./scripts/browser_tests.sh
fi
