#!/usr/bin/env bash
# Runs clang-tidy (from Debian, by the committed .clang-tidy) over the sources of the core and
# of the command-line builder, one process per core, and fails on any finding. It reads the
# compile commands of a configured build folder (build, as ./run-tests.sh makes it, unless one
# is given):
#
#   [JOBS=N] tools/check-tidy.sh [BUILD-FOLDER]    (JOBS: processes at once, every core if unset)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy || true)
[ -n "$tidy" ] || { echo "check-tidy: clang-tidy is not installed (tools/install-deps.sh)" >&2; exit 1; }
[ -f "$build/compile_commands.json" ] || {
  echo "check-tidy: $build/compile_commands.json is missing: configure that build first" >&2
  exit 1
}
mapfile -t files < <(git ls-files 'src/core/*.cpp' 'src/cli/*.cpp')
report=$(mktemp)
trap 'rm -f "$report"' EXIT
start=$SECONDS
status=0
printf '%s\0' "${files[@]}" \
  | xargs -0 -n 1 -P "${JOBS:-$(nproc)}" "$tidy" -p "$build" --quiet >"$report" 2>/dev/null || status=$?
if [ "$status" -ne 0 ]; then
  # A finding in a header shows up once for every source that includes it.
  grep -E '(warning|error):' "$report" | sort -u >&2 || true
  echo "check-tidy: findings above (.clang-tidy says which checks)" >&2
  exit 1
fi
echo "check-tidy: ${#files[@]} files clean in $((SECONDS - start)) s"
