#!/usr/bin/env bash
# The whole C++ suite again, built with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-asan/; any report fails the run.
# Only what the suite runs is built: the window, the demo tools and the
# benchmarks add nothing the tests reach.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
dir=build-asan

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCHATBLOOMED_SANITIZE=ON \
  -DCHATBLOOMED_BUILD_APP=OFF -DCHATBLOOMED_BUILD_TESTS=ON >/dev/null
cmake --build "$dir" -j "$jobs" --target chatbloomed_tests chatbloomed-analyze

# LeakSanitizer stops the process the way a debugger does; some containers
# forbid that. Find out with a program that leaks on purpose, and say so
# loudly rather than losing leak checks without a word.
leaks=1
probe_dir=$(mktemp -d)
trap 'rm -rf "$probe_dir"' EXIT
printf '#include <stdlib.h>\nvoid* volatile kept;\nint main(void){kept=malloc(7);kept=0;return 0;}\n' >"$probe_dir/leak.c"
compiler=$(sed -n 's/^CMAKE_C_COMPILER:[A-Z]*=//p' "$dir/CMakeCache.txt")
"${compiler:-cc}" -fsanitize=address -g "$probe_dir/leak.c" -o "$probe_dir/leak"
probe_out=$(ASAN_OPTIONS=detect_leaks=1 "$probe_dir/leak" 2>&1 || true)
if ! grep -q "detected memory leaks" <<<"$probe_out"; then
  leaks=0
  echo "!! LeakSanitizer cannot run here; leak checks are OFF for this run. Its output:" >&2
  echo "$probe_out" | head -5 >&2
fi

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=$leaks:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
ctest --test-dir "$dir" --output-on-failure -j "$jobs"
echo "sanitizer suite passed (leak checks $([[ $leaks == 1 ]] && echo on || echo OFF))"
