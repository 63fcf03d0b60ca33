#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz and runs each of them for the given number of seconds on its corpus.
#
#   tools/fuzz.sh [seconds] [--parallel] [target...]
#
# seconds defaults to 60. --parallel runs the targets at once, one process each.
# Inputs that reach new code collect in build-fuzz/corpus/<target> (the seeds in
# fuzz/corpus/<target> are only read); a crash, leak, timeout or memory blow-up leaves the
# input in build-fuzz/artifacts/<target>/ and makes the script fail.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
parallel=0
targets=()
for arg in "$@"; do
  case "$arg" in
    --parallel) parallel=1 ;;
    ''|*[!0-9]*) targets+=("$arg") ;;
    *) seconds=$arg ;;
  esac
done
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_project fuzz_pages fuzz_jpeg)

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DFOTOLIST_FUZZ=ON -DFOTOLIST_SANITIZE=ON -DFOTOLIST_BUILD_TESTS=OFF -DFOTOLIST_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0

run() {
  local target=$1 corpus="$build/corpus/$1" artifacts="$build/artifacts/$1/"
  local seeds="fuzz/corpus/${target#fuzz_}" dict="fuzz/${target#fuzz_}.dict"
  mkdir -p "$corpus" "$artifacts"
  local extra=() rc=0
  [ -f "$dict" ] && extra+=("-dict=$dict")
  "$build/bin/$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2560 -max_len=65536 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "${extra[@]}" >"$build/$target.log" 2>&1 || rc=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$' || echo '?')
  if [ $rc -eq 0 ]; then
    echo "$target: ${seconds}s, $runs executions, nothing found"
  else
    echo "$target: FAILED after $runs executions (exit $rc); see $build/$target.log and $artifacts" >&2
  fi
  return $rc
}

status=0
if [ $parallel -eq 1 ]; then
  pids=()
  for t in "${targets[@]}"; do run "$t" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
else
  for t in "${targets[@]}"; do run "$t" || status=1; done
fi
exit $status
