#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz and runs each of them for the given number of seconds on its corpus.
#
#   tools/fuzz.sh [seconds] [--parallel] [target...]
#
# seconds defaults to 60. --parallel runs the targets at once, one process each (eight in all).
# Inputs that reach new code collect in build-fuzz/corpus/<target> (the seeds in
# fuzz/corpus/<target> are only read); a crash, leak, timeout, failed check or memory blow-up
# leaves the input in build-fuzz/artifacts/<target>/ and makes the script fail. To replay one:
#   build-fuzz/bin/<target> build-fuzz/artifacts/<target>/crash-...
#
# The targets run in-process: no files per input except fuzz_pages', fuzz_run's and
# fuzz_remux's few in a folder in RAM (/dev/shm/fotolist-fuzz-<pid>), no Qt application. Executions per second on
# the 15-core shared development machine, averaged over 30 minutes from an empty corpus
# (which gathers larger, slower inputs), six targets side by side:
#   fuzz_photometa ~34,000 (headers only: no picture is decoded)   fuzz_jpeg ~5,200
#   fuzz_project ~2,800   fuzz_templatecheck ~2,100
#   fuzz_pages ~1,100 (a whole run of a theme's pages per input)
#   fuzz_run ~1,100 (a whole run and, for a quarter of the inputs, a second one on two threads)
# fuzz_image: ~5,000 beside them, fewer as HEIF inputs take over the corpus (libde265 is slow).
# fuzz_video: ~6,700 alone over 30 s from its seeds (the probe, and the poster of small frames).
# fuzz_remux: ~4,300 alone over 60 s from its seeds (a whole copy for the web into RAM, read
# back).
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
[ ${#targets[@]} -eq 0 ] && targets=(fuzz_project fuzz_pages fuzz_jpeg fuzz_image fuzz_templatecheck fuzz_run fuzz_photometa fuzz_publish fuzz_video fuzz_remux)

build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DFOTOLIST_FUZZ=ON -DFOTOLIST_SANITIZE=ON -DFOTOLIST_BUILD_TESTS=OFF -DFOTOLIST_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target "${targets[@]}"

# A smaller quarantine than the default 256 MB keeps eight targets side by side in memory and
# the allocator's memory warm: with 64 MB nearly every allocation of fuzz_pages met a cold
# block, and the allocator took a sixth of each execution (16 MB: 13% more executions, 4 MB
# another 12%, 1 MB no more than 4 MB). fuzz_pages frees about 240 KB an execution, so a freed
# block stays unusable for some 17 executions: a use after free within one input, or from one
# input to one of the next, is still caught.
# No stack is recorded for each allocation and release: storing
# them took a tenth to a sixth of every execution, and they only tell where a faulty block
# was allocated or freed, not whether there is a fault (the fault's own stack is printed).
# Nor are the first 4 KB of each allocation filled with a marker byte: that finds nothing by
# itself (reading memory never written is MemorySanitizer's business, not AddressSanitizer's)
# and took 3% of fuzz_pages' time.
# Replaying the saved input with stacks shows them:
#   ASAN_OPTIONS=malloc_context_size=30 build-fuzz/bin/<target> build-fuzz/artifacts/<target>/crash-...
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=1:quarantine_size_mb=4:malloc_context_size=0:max_malloc_fill_size=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp:print_suppressions=0

# Longest input per target. JPEGs need room for their tables and scans. fuzz_project and
# fuzz_templatecheck get room for a value past the length limit (2047 characters) with a
# project, tags and links around it; fuzz_run for a project, a template and a small JPEG;
# fuzz_pages for its three templates with every tag, cells and captions (the seeds are
# below 2 KB). Every pass over a project, a template or a page is linear, so a longer input
# only goes the same ways again, more slowly: with 16384 for all of them the corpora filled
# with inputs that made the text targets three to four times slower over 30 minutes.
max_len() {
  case "$1" in
    fuzz_jpeg|fuzz_image|fuzz_photometa|fuzz_video|fuzz_remux) echo 65536 ;;
    fuzz_pages) echo 2048 ;;
    *) echo 4096 ;;
  esac
}

# Scratch folders in RAM of fuzz targets that are gone (a crash skips their clean-up).
clean_scratch() {
  local dir pid
  for dir in /dev/shm/fotolist-fuzz-*; do
    [ -d "$dir" ] || continue
    pid=${dir##*-}
    kill -0 "$pid" 2>/dev/null || rm -rf "$dir"
  done
}

# The entropic schedule gives an input less of the fuzzer's time the slower it runs. Without
# that, the slow inputs (a whole run built twice, a page of many pictures) took most of it.
# Over 5 minutes from the seeds, it alone made fuzz_pages run 864 executions a second instead
# of 654; with a 16 MB quarantine as well, fuzz_pages ran 1,033, fuzz_run 1,572 instead of
# 524 and fuzz_templatecheck 2,244 instead of 1,523, and each reached the same code (the same
# cov: count, give or take five).
# The schedule weighs the 30 rarest features rather than 100: libFuzzer looks each feature of
# every execution up in that list, which took a sixth of fuzz_pages' time once its corpus had
# grown. On a corpus of 18 minutes, the two settings gave 881 executions a second instead of
# 762, reaching the same code.
run() {
  local target=$1 corpus="$build/corpus/$1" artifacts="$build/artifacts/$1/"
  local seeds="fuzz/corpus/${target#fuzz_}" dict="fuzz/${target#fuzz_}.dict"
  mkdir -p "$corpus" "$artifacts"
  local extra=() rc=0
  [ -f "$dict" ] && extra+=("-dict=$dict")
  "$build/bin/$target" "$corpus" "$seeds" -max_total_time="$seconds" -timeout=20 \
    -entropic_scale_per_exec_time=1 -entropic_number_of_rarest_features=30 \
    -rss_limit_mb=2560 -max_len="$(max_len "$target")" -print_final_stats=1 -artifact_prefix="$artifacts" \
    "${extra[@]}" >"$build/$target.log" 2>&1 || rc=$?
  local runs speed
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$' || echo '?')
  speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$' || echo '?')
  if [ $rc -eq 0 ]; then
    local bound="met"
    case "$speed" in ''|*[!0-9]*) bound="?" ;; *) [ "$speed" -ge 1000 ] || bound="NOT MET" ;; esac
    echo "$target: ${seconds}s, $runs executions ($speed/s; bound 1,000/s: $bound), nothing found"
  else
    echo "$target: FAILED after $runs executions (exit $rc); see $build/$target.log and $artifacts" >&2
  fi
  return $rc
}

clean_scratch
status=0
if [ $parallel -eq 1 ]; then
  pids=()
  for t in "${targets[@]}"; do run "$t" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
else
  for t in "${targets[@]}"; do run "$t" || status=1; done
fi
clean_scratch
exit $status
