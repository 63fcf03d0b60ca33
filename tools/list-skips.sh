#!/usr/bin/env bash
# Lists what the last ctest run in BUILD (default build) skipped, one line each with the
# reason: every QtTest case that skipped itself (its "SKIP   :" line in the tests' output,
# Testing/Temporary/LastTest.log) and every test skipped as a whole (exit code 77; named in
# the JUnit file that run-tests.sh and .ci/run have ctest write), with the last line it
# printed. It only tells: it never fails a run.
set -uo pipefail
build=${1:-build}
log=$build/Testing/Temporary/LastTest.log
junit=$build/Testing/Temporary/LastTestJUnit.xml
if [ ! -f "$log" ]; then
  echo "skipped: cannot tell, $log is missing"
  exit 0
fi
whole=
[ -f "$junit" ] && whole=$(sed -n 's/.*<testcase name="\([^"]*\)".*status="notrun".*/\1/p' "$junit")
awk -v whole="$whole" '
  BEGIN { n = split(whole, names, "\n"); for (i = 1; i <= n; i++) if (names[i] != "") skipped[names[i]] = 1 }
  /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test); next }
  /^Output:$/ { opening = 1; next }
  opening { opening = 0; if (/^-+$/) { inside = 1; next } }
  /^<end of output>$/ { inside = 0; next }
  !inside { next }
  /^SKIP   : / { line = $0; sub(/^SKIP   : /, "", line); print "skipped: " line; count++ }
  NF { last[test] = $0 }
  END {
    for (t in skipped) { print "skipped: " t " (the whole test): " last[t]; count++ }
    if (!count) print "skipped: nothing"
  }
' "$log" | sort
exit 0
