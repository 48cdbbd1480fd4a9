#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each on its
# seed corpus for a bounded time, as many at once as there are cores (each
# target gets its whole time on a core of its own). New inputs go to a scratch
# copy; the committed seeds stay as they are. A crash leaves its input in
# build-fuzz/crashes/<target>/.
#   scripts/fuzz.sh [SECONDS per target, default 20]
#   scripts/fuzz.sh --build-only
#   CASESCREEN_FUZZ_JOBS   targets run at once (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = "--build-only" ]; then build_only=1; shift; fi
seconds="${1:-20}"
jobs="${CASESCREEN_FUZZ_JOBS:-$(nproc)}"
dir=build-fuzz
targets=()
for f in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
CC=clang CXX=clang++ ./scripts/build.sh "$dir" -DCASESCREEN_FUZZ=ON -DCASESCREEN_TESTS=OFF -DCASESCREEN_BENCH=OFF \
  -- "${targets[@]}"
[ "$build_only" = 1 ] && exit 0

export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets that write scratch files (a font, an unpacked archive) run about
# three times faster with them in memory; the scratch goes when the run ends.
scratch_base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
TMPDIR="$(mktemp -d "$scratch_base/casescreen-fuzz.XXXXXX")"
export TMPDIR
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$TMPDIR"' EXIT

run_target() {
  local t="$1" name="${1%_fuzz}"
  local work="$dir/corpus/$name" crashes="$dir/crashes/$name"
  mkdir -p "$work" "$crashes"
  "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$crashes/" -print_final_stats=1 "$work" "tests/fuzz/corpus/$name" \
    >"$dir/$name.log" 2>&1
}
report() {
  local t="$1" status="$2" name="${1%_fuzz}" runs
  if [ "$status" != 0 ]; then
    failed+=("$t")
    tail -40 "$dir/$name.log"
  fi
  runs=$(grep -a -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/$name.log" | grep -o '[0-9]*$' || echo "?")
  echo "fuzz $t: $runs executions in ${seconds}s"
}

failed=()
declare -A running=()
wait_one() {
  local done_pid status=0
  wait -n -p done_pid "${!running[@]}" || status=$?
  report "${running[$done_pid]}" "$status"
  unset "running[$done_pid]"
}
for t in "${targets[@]}"; do
  while [ "${#running[@]}" -ge "$jobs" ]; do wait_one; done
  run_target "$t" &
  running[$!]="$t"
done
while [ "${#running[@]}" -gt 0 ]; do wait_one; done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
