#!/usr/bin/env bash
# Configures and builds into build/ (Release-like, with tests). Extra
# arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || sysctl -n hw.ncpu)
extra=()
if [[ "$(uname -s)" == "Darwin" ]]; then
  # Homebrew keeps ICU out of the default search paths.
  extra+=("-DICU_ROOT=$(brew --prefix icu4c)" "-DCMAKE_PREFIX_PATH=$(brew --prefix)")
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "${extra[@]}" "$@" >/dev/null
cmake --build build -j "$jobs"
