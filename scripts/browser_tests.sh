#!/usr/bin/env bash
# Runs the browser tests: headless chromium (Debian's) against the real service
# built in build/ (CASESCREEN_BUILD_DIR overrides). The service's web port is
# fixed at 5123, so the test files run one after another. With
# CASESCREEN_SCREENSHOTS_DIR=$PWD/docs the editor's screenshots in docs/ are refreshed;
# with CASESCREEN_BROWSER_HTTPS=1 they run against the admin over HTTPS.
set -euo pipefail
cd "$(dirname "$0")/../tests/browser"
if [ -f package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
else
  npm install --no-audit --no-fund --loglevel=error
fi
exec node --test --test-concurrency=1 "$@" ./*.test.mjs
