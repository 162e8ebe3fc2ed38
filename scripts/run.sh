#!/usr/bin/env bash
# Builds Chatbloomed and runs it. Until the window exists this runs the
# headless analysis for the current year.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec ./build/chatbloomed-analyze "$@"
