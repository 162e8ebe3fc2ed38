#!/usr/bin/env bash
# Runs every test: installs what is missing, builds, runs the C++ suite under
# CTest, then the page and end-to-end suites under node's test runner.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/install-deps.sh
bash scripts/build.sh -DCHATBLOOMED_BUILD_TESTS=ON -DCHATBLOOMED_AUTOMATION=ON

ctest --test-dir build --output-on-failure -j "$(getconf _NPROCESSORS_ONLN)"

for extra in scripts/test.d/*.sh; do
  [[ -e "$extra" ]] || continue
  echo "== $extra"
  bash "$extra"
done
