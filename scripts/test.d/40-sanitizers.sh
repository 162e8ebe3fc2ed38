#!/usr/bin/env bash
# The whole C++ suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/; any report fails the run.
# The window is left out: nothing in the suite starts it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || sysctl -n hw.ncpu 2>/dev/null || echo 2)
dir=build-asan

extra=()
if [[ "$(uname -s)" == "Darwin" ]]; then
  # This Mac's architecture only, and the same ICU headers and Homebrew
  # prefix as the main build.
  icu=$(brew list --formula | grep -E '^icu4c(@[0-9]+)?$' | sort -V | tail -1)
  extra+=("-DCMAKE_OSX_ARCHITECTURES=$(uname -m)" "-DICU_ROOT=$(brew --prefix "$icu")" "-DCMAKE_PREFIX_PATH=$(brew --prefix)")
fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHATBLOOMED_SANITIZE=ON \
  -DCHATBLOOMED_BUILD_APP=OFF -DCHATBLOOMED_BUILD_TESTS=ON "${extra[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"

# Leak checks only where LeakSanitizer can run; the probe says why not.
compiler=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
leaks=$(bash fuzz/leak_check_works.sh "${compiler:-cc}")
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=$leaks:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
echo "sanitizer suite passed (leak checks $([[ $leaks == 1 ]] && echo on || echo OFF))"
