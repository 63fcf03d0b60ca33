#!/usr/bin/env bash
# Installs the npm packages of the browser check (tests/browser, from its lock file) when
# they are missing or older than the lock. Chromium and Node come from tools/install-deps.sh.
# Without npm or the registry it says so and leaves the check to be skipped.
set -uo pipefail
cd "$(dirname "$0")/../tests/browser"
installed=node_modules/.package-lock.json
if [ -f "$installed" ] && [ "$installed" -nt package-lock.json ]; then
  exit 0
fi
if ! command -v npm >/dev/null; then
  echo "install-browser-check: no npm; the browser check will be skipped" >&2
  exit 0
fi
# --ignore-scripts: vnu-jar's install script would fetch a Java runtime of its own; the check
# runs its validator with Debian's Java, and nothing is fetched but the locked packages.
npm ci --ignore-scripts --no-audit --no-fund --loglevel=error || echo "install-browser-check: npm ci failed; the browser check will be skipped" >&2
exit 0
