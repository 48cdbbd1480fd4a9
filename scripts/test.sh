#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the normal build
# with the Debian package test, the same tests under AddressSanitizer +
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the fuzzers for a
# bounded time, the browser tests, and the Windows build with its tests under
# wine.
#
#   scripts/test.sh                  everything, as CI runs it
#   scripts/test.sh STAGE [ARGS...]  one stage against the cached builds:
#     normal|asan|tsan [ctest args]  builds that tree and runs its tests,
#                                    e.g. scripts/test.sh asan -R Remote
#     deb                            the Debian package test (normal tree)
#     fuzz [SECONDS]                 the fuzzers (default 20 s each)
#     browser [FILES]                the browser tests (normal tree)
#     windows                        the Windows build and its wine tests
#
# Every compile goes through the shared compiler cache (see CMakeLists.txt), so
# the builds of a second run, in any clone, mostly come out of it.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS
stage() { echo "== $1 ($((SECONDS - start)) s)"; }

# The few tests that assert wall-clock bounds (slow clients cut within seconds,
# the heaviest panel drawn within its time budget, slow remote sources run side
# by side) are left out under ThreadSanitizer: its slowdown invalidates their
# bounds, not their logic. They run in the two other builds.
tsan_exclusions='HostileClients\.(Slow|ATrickled)|HeavyPanel|Remote\.(SlowSource|EightSlow)'

build_tree() {
  case "$1" in
    normal) ./scripts/build.sh build ;;
    asan) ./scripts/build.sh build-asan -DCASESCREEN_SANITIZE=ON -DCASESCREEN_BENCH=OFF ;;
    tsan) ./scripts/build.sh build-tsan -DCASESCREEN_TSAN=ON -DCASESCREEN_BENCH=OFF ;;
  esac
}
run_tests() {
  local tree="$1"; shift
  case "$tree" in
    normal) ctest --test-dir build --output-on-failure -j2 "$@" ;;
    asan)
      ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir build-asan --output-on-failure -j2 "$@" ;;
    tsan)
      TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
        ctest --test-dir build-tsan --output-on-failure -j2 -E "$tsan_exclusions" "$@" ;;
  esac
}

if [ $# -gt 0 ]; then
  what="$1"; shift
  case "$what" in
    normal|asan|tsan) build_tree "$what"; run_tests "$what" "$@" ;;
    deb) build_tree normal; ./scripts/deb_test.sh build ;;
    fuzz) ./scripts/fuzz.sh "${1:-${CASESCREEN_FUZZ_SECONDS:-20}}" ;;
    browser) build_tree normal; ./scripts/browser_tests.sh "$@" ;;
    windows) build_tree normal; ./scripts/windows.sh >/dev/null; tests/windows/run_all.sh ;;
    *) sed -n '8,17p' "$0" >&2; exit 2 ;;
  esac
  exit 0
fi

stage "packages"
./scripts/bootstrap.sh --test

# Everything is built before any test runs: the tests that assert wall-clock
# bounds then never share the cores with a compiler. On a new machine the
# Windows libraries are cross-built beside the other builds (a later run finds
# them in the cache at once).
stage "builds"
deps_log=$(mktemp)
./scripts/windows_deps.sh >"$deps_log" 2>&1 &
deps_pid=$!
trap 'kill "$deps_pid" 2>/dev/null || true; rm -f "$deps_log"' EXIT
for tree in normal asan tsan; do
  build_tree "$tree"
done
./scripts/fuzz.sh --build-only
if ! wait "$deps_pid"; then
  trap - EXIT
  tail -n 40 "$deps_log"
  echo "the Windows libraries did not build (whole log: $deps_log)"
  exit 1
fi
trap - EXIT
rm -f "$deps_log"
./scripts/windows.sh >/dev/null

stage "normal tests and the Debian package test"
run_tests normal
./scripts/deb_test.sh build

stage "AddressSanitizer + UndefinedBehaviorSanitizer"
run_tests asan

stage "ThreadSanitizer"
run_tests tsan

stage "fuzzers"
./scripts/fuzz.sh "${CASESCREEN_FUZZ_SECONDS:-20}"

stage "browser tests"
./scripts/browser_tests.sh
stage "browser tests over HTTPS"
CASESCREEN_BROWSER_HTTPS=1 ./scripts/browser_tests.sh

stage "wine tests"
tests/windows/run_all.sh
stage "all tests passed"
