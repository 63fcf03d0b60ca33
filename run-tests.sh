#!/usr/bin/env bash
# Installs what the build needs, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")"
./tools/install-deps.sh
./tools/install-browser-check.sh
build=${FOTOLIST_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOTOLIST_BUILD_TESTS=ON "$@"
cmake --build "$build"
# Then a line for every test case that was skipped and why, whether or not the tests passed.
status=0
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" \
  --output-junit Testing/Temporary/LastTestJUnit.xml || status=$?
./tools/list-skips.sh "$build" || true
exit "$status"
