#!/usr/bin/env bash
# Runs the page script's browser tests in headless Chromium.
# Exit status 77 means skipped: no Chromium or no Node.js on this machine.
set -euo pipefail
cd "$(dirname "$0")"

chromium=${CHROMIUM:-/usr/bin/chromium}
if [ ! -x "$chromium" ]; then
  echo "page_script_chromium: skipped, $chromium not installed (apt-get install chromium)" >&2
  exit 77
fi
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  echo "page_script_chromium: skipped, node and npm not installed" >&2
  exit 77
fi

# Only the driver comes from npm, pinned by the lock file; it never downloads a browser.
if [ ! -f node_modules/playwright-core/package.json ]; then
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefer-offline --no-audit --no-fund
fi

export CHROMIUM="$chromium"
exec node --test "$@"
