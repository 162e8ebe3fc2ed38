#!/usr/bin/env bash
# Configures and builds into build/ (Release-like, with tests). Extra
# arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || sysctl -n hw.ncpu)
extra=()
if [[ "$(uname -s)" == "Darwin" ]]; then
  # ICU's public headers (the app links macOS's own libicucore): Homebrew
  # keeps them out of the default search paths, in a formula that may be
  # named for its major version.
  icu=$(brew list --formula | grep -E '^icu4c(@[0-9]+)?$' | sort -V | tail -1)
  [[ -n "$icu" ]] || { echo "no icu4c formula installed: run scripts/install-deps.sh" >&2; exit 1; }
  extra+=("-DICU_ROOT=$(brew --prefix "$icu")" "-DCMAKE_PREFIX_PATH=$(brew --prefix)")
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" "$@" >/dev/null
cmake --build build -j "$jobs"
