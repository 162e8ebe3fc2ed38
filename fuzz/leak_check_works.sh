#!/usr/bin/env bash
# Prints 1 when LeakSanitizer works on this machine, else 0 with the reason on
# standard error. LeakSanitizer stops the process the way a debugger does, and
# some containers forbid that; the sanitizer and fuzz runs then go on without
# leak checks, and say so, rather than fail or lose them without a word.
# Under CI=true a run without leak checks would pass having checked less than
# it claims: there the probe fails instead (exit status 1).
# Usage: leak_check_works.sh [C compiler]
set -uo pipefail
compiler=${1:-cc}
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
no_leak_checks() {
  if [[ "${CI:-}" == "true" ]]; then
    echo "!! CI needs leak checks, and they cannot run here" >&2
    exit 1
  fi
  echo 0
  exit 0
}
printf '#include <stdlib.h>\nvoid* volatile kept;\nint main(void){kept=malloc(7);kept=0;return 0;}\n' >"$probe/leak.c"
if ! "$compiler" -fsanitize=address -g "$probe/leak.c" -o "$probe/leak" 2>"$probe/build.log"; then
  echo "!! cannot build the LeakSanitizer probe with $compiler:" >&2
  head -5 "$probe/build.log" >&2
  no_leak_checks
fi
out=$(ASAN_OPTIONS=detect_leaks=1 "$probe/leak" 2>&1)
if grep -q "detected memory leaks" <<<"$out"; then
  echo 1
else
  echo "!! LeakSanitizer cannot run here; leak checks are OFF for this run. Its output:" >&2
  head -5 <<<"$out" >&2
  no_leak_checks
fi
