#!/usr/bin/env bash
# The browser check of the starter templates (check.mjs) as a CTest test: skipped, with exit
# code 77, where Chromium, Node, Java or the check's npm packages
# (tools/install-browser-check.sh) are not there. FOTOLIST_SHOTS=DIR also keeps screenshots of the pages in DIR.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
chromium=${FOTOLIST_CHROMIUM:-$(command -v chromium || true)}
skip() { echo "browser check skipped: $*"; exit 77; }
[ -n "$chromium" ] && [ -x "$chromium" ] || skip "no chromium"
command -v node >/dev/null || skip "no node"
for package in puppeteer-core axe-core vnu-jar; do
  [ -d "$here/node_modules/$package" ] || skip "no $package (run tools/install-browser-check.sh)"
done
java=${FOTOLIST_JAVA:-$(command -v java || true)}
[ -n "$java" ] || skip "no java for the HTML validator (tools/install-deps.sh installs it)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shots=()
[ -n "${FOTOLIST_SHOTS:-}" ] && shots=(--shots "$FOTOLIST_SHOTS")
node "$here/check.mjs" --builder "$build/bin/fotolist-build" --demo "$build/demo/demo.kpg" \
  --scratch "$scratch" --chromium "$chromium" --java "$java" "${shots[@]}"
