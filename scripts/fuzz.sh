#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each on its
# seed corpus for a bounded time. Usage: scripts/fuzz.sh [SECONDS per target]
# (default 20). New inputs go to a scratch copy; the committed seeds stay as
# they are. A crash leaves its input in build-fuzz/crashes/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
dir=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCASESCREEN_FUZZ=ON \
  -DCASESCREEN_TESTS=OFF -DCASESCREEN_BENCH=OFF >/dev/null
targets=()
for f in tests/fuzz/*_fuzz.cpp; do targets+=("$(basename "$f" .cpp)"); done
cmake --build "$dir" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The targets that write scratch files (a font, an unpacked archive) run about
# three times faster with them in memory; the scratch goes when the run ends.
scratch_base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch_base=/dev/shm; fi
TMPDIR="$(mktemp -d "$scratch_base/casescreen-fuzz.XXXXXX")"
export TMPDIR
trap 'rm -rf "$TMPDIR"' EXIT
failed=()
for t in "${targets[@]}"; do
  name="${t%_fuzz}"
  work="$dir/corpus/$name"
  crashes="$dir/crashes/$name"
  mkdir -p "$work" "$crashes"
  if ! "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$crashes/" -print_final_stats=1 "$work" "tests/fuzz/corpus/$name" \
      >"$dir/$name.log" 2>&1; then
    failed+=("$t")
    tail -40 "$dir/$name.log"
  fi
  runs=$(grep -a -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$dir/$name.log" | grep -o '[0-9]*$' || echo "?")
  echo "fuzz $t: $runs executions in ${seconds}s"
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz targets that failed: ${failed[*]}"
  exit 1
fi
