#!/usr/bin/env bash
# End-to-end tests of the real app window (WebKitGTK) under node's test
# runner. The tests start their own X server (Xvfb) and WebDriver
# (WebKitWebDriver) and stop them again; no display, session bus or other
# service is needed beforehand.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

if [[ "$(uname -s)" != "Linux" ]]; then
  echo "end-to-end tests drive WebKitGTK and run on Linux only"
  exit 0
fi

build_dir="${CHATBLOOMED_BUILD_DIR:-build}"
if [[ ! -x "$build_dir/chatbloomed-automation" ]]; then
  echo "$build_dir/chatbloomed-automation is missing: configure with -DCHATBLOOMED_AUTOMATION=ON" >&2
  exit 1
fi
# The year review runs on a generated history and is checked against the
# analysis tool's record of it.
for tool in chatbloomed chatbloomed-analyze chatbloomed-demo-home chatbloomed-fixture chatbloomed-proxy-probe; do
  if [[ ! -x "$build_dir/$tool" ]]; then
    echo "$build_dir/$tool is missing: build it first" >&2
    exit 1
  fi
done

cd tests/browser
# Install only when the lock file changed since the last install.
if [[ ! -f node_modules/.package-lock.json || package-lock.json -nt node_modules/.package-lock.json ]]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
CHATBLOOMED_BUILD_DIR="$(cd "../../$build_dir" && pwd)" node --test --test-timeout=600000 e2e/*.test.js
