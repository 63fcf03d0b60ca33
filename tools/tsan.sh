#!/usr/bin/env bash
# The core's tests and the builder under ThreadSanitizer, in build-tsan; then, when given a
# project file, a full run of it with the TSan builder. Any report fails the script.
#
#   tools/tsan.sh [project.kpg]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-tsan
tests=$(ls tests/core/tst_*.cpp | xargs -n1 basename | sed 's/\.cpp$//')
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOTOLIST_TSAN=ON \
  -DFOTOLIST_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target fotolist-build $tests

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp"
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" -R "^($(echo $tests | tr ' ' '|'))\$"

if [ $# -ge 1 ]; then
  "$build/bin/fotolist-build" --no-save "$1"
fi
