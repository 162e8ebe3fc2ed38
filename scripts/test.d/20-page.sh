#!/usr/bin/env bash
# The year review page's tests in Chromium, run against the page as built
# into build/ (CHATBLOOMED_PAGE names another built page).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
page="${CHATBLOOMED_PAGE:-$PWD/build/ui/index.html}"

# The suites drive a Chromium-family browser: Debian's chromium here, on a
# Mac an installed Google Chrome or Chromium (CHROMIUM names another).
if [[ -z "${CHROMIUM:-}" && "$(uname -s)" == "Darwin" ]]; then
  for candidate in "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome" \
                   "/Applications/Chromium.app/Contents/MacOS/Chromium"; do
    [[ -x "$candidate" ]] && { export CHROMIUM="$candidate"; break; }
  done
  if [[ -z "${CHROMIUM:-}" ]]; then
    echo "skipped: the page's suites need Google Chrome or Chromium in /Applications (or CHROMIUM)"
    exit 0
  fi
fi
if ! command -v node >/dev/null; then
  echo "skipped: the page's suites need node"
  exit 0
fi

cd tests/browser
# Install only when the lock file changed since the last install.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
CHATBLOOMED_PAGE="$page" node --test page/*.test.js
