#!/usr/bin/env bash
# The browser bench (bench/web_bench.mjs): builds the web game and the bare
# SDL2 page, then measures both in headless Chromium.
#   bench/web_bench.sh [--quick]       in $LK_WEB_BUILD (build-web)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${LK_WEB_BUILD:-build-web}
tools/web
NODE_PATH=/usr/share/nodejs cmake --build "$build" --target lk_web_bare
if [ ! -d tests/web/node_modules/playwright-core ]; then
  (cd tests/web && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
exec node bench/web_bench.mjs "$build" "$@"
