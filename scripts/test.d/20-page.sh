#!/usr/bin/env bash
# The year review page's tests in Chromium, run against the page as built
# into build/ (CHATBLOOMED_PAGE names another built page).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
page="${CHATBLOOMED_PAGE:-$PWD/build/ui/index.html}"

cd tests/browser
# Install only when the lock file changed since the last install.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
CHATBLOOMED_PAGE="$page" node --test page/*.test.js
