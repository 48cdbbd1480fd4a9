#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the normal build,
# the same tests under AddressSanitizer + UndefinedBehaviorSanitizer and under
# ThreadSanitizer, the fuzzers for a bounded time, the browser tests, and the
# Windows build with its tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
stage() { echo "== $1 ($((SECONDS - start)) s)"; }

stage "packages"
./scripts/bootstrap.sh --test

stage "normal build and tests"
./scripts/build.sh build
ctest --test-dir build --output-on-failure -j2
./scripts/deb_test.sh build

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
./scripts/build.sh build-asan -DCASESCREEN_SANITIZE=ON -DCASESCREEN_BENCH=OFF
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j2

stage "ThreadSanitizer"
./scripts/build.sh build-tsan -DCASESCREEN_TSAN=ON -DCASESCREEN_BENCH=OFF
# The few tests that assert wall-clock bounds (slow clients cut within seconds,
# the heaviest panel drawn within its time budget, slow remote sources run
# side by side) are left out here: ThreadSanitizer's slowdown invalidates their
# bounds, not their logic. They run in the two builds above.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
  ctest --test-dir build-tsan --output-on-failure -j2 \
  -E 'HostileClients\.(Slow|ATrickled)|HeavyPanel|Remote\.(SlowSource|EightSlow)'

windows=0
if [ -x scripts/windows.sh ] && [ -x tests/windows/run_all.sh ]; then windows=1; fi

stage "fuzzers"
# The fuzzers run one at a time and leave a core free: the Windows libraries
# build meanwhile (on a new machine; later runs find them in the cache). The
# tests with time bounds run before it starts or after it has ended, so its
# load cannot slow them.
deps_pid=""
if [ "$windows" = 1 ]; then
  deps_log=$(mktemp)
  ./scripts/windows_deps.sh >"$deps_log" 2>&1 &
  deps_pid=$!
  trap 'kill "$deps_pid" 2>/dev/null || true; rm -f "$deps_log"' EXIT
fi
./scripts/fuzz.sh "${CASESCREEN_FUZZ_SECONDS:-20}"
if [ -n "$deps_pid" ]; then
  stage "Windows libraries"
  if ! wait "$deps_pid"; then
    trap - EXIT
    tail -n 40 "$deps_log"
    echo "the Windows libraries did not build (whole log: $deps_log)"
    exit 1
  fi
  trap - EXIT
  rm -f "$deps_log"
fi

if [ -f tests/browser/package.json ]; then
  stage "browser tests"
  ./scripts/browser_tests.sh
fi

if [ "$windows" = 1 ]; then
  stage "Windows build and wine tests"
  ./scripts/windows.sh
  tests/windows/run_all.sh
fi
stage "all tests passed"
