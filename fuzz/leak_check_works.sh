#!/usr/bin/env bash
# Prints 1 when LeakSanitizer works on this machine, else 0 with the reason on
# standard error. LeakSanitizer stops the process the way a debugger does, and
# some containers forbid that; the sanitizer and fuzz runs then go on without
# leak checks, and say so, rather than fail or lose them without a word.
# Usage: leak_check_works.sh [C compiler]
set -uo pipefail
compiler=${1:-cc}
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <stdlib.h>\nvoid* volatile kept;\nint main(void){kept=malloc(7);kept=0;return 0;}\n' >"$probe/leak.c"
if ! "$compiler" -fsanitize=address -g "$probe/leak.c" -o "$probe/leak" 2>"$probe/build.log"; then
  echo "!! cannot build the LeakSanitizer probe with $compiler:" >&2
  head -5 "$probe/build.log" >&2
  echo 0
  exit 0
fi
out=$(ASAN_OPTIONS=detect_leaks=1 "$probe/leak" 2>&1)
if grep -q "detected memory leaks" <<<"$out"; then
  echo 1
else
  echo "!! LeakSanitizer cannot run here; leak checks are OFF for this run. Its output:" >&2
  head -5 <<<"$out" >&2
  echo 0
fi
