#!/usr/bin/env bash
# The browser check of the starter templates (check.mjs) as a CTest test: skipped, with exit
# code 77, where Chromium, Node or the check's npm packages (tools/install-browser-check.sh)
# are not there. FOTOLIST_SHOTS=DIR also keeps screenshots of the pages in DIR.
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
chromium=${FOTOLIST_CHROMIUM:-$(command -v chromium || true)}
skip() { echo "browser check skipped: $*"; exit 77; }
[ -n "$chromium" ] && [ -x "$chromium" ] || skip "no chromium"
command -v node >/dev/null || skip "no node"
[ -d "$here/node_modules/puppeteer-core" ] || skip "no puppeteer-core (run tools/install-browser-check.sh)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
shots=()
[ -n "${FOTOLIST_SHOTS:-}" ] && shots=(--shots "$FOTOLIST_SHOTS")
node "$here/check.mjs" --builder "$build/bin/fotolist-build" --demo "$build/demo/demo.kpg" \
  --scratch "$scratch" --chromium "$chromium" "${shots[@]}"
