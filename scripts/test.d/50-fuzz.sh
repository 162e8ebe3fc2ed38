#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for
# a bounded time, starting from its committed seed corpus. A crash, a
# sanitizer report, a broken invariant, a slow input or a leak fails the run;
# the input that did it is kept in build-fuzz/artifacts/.
#
# FUZZ_SECONDS sets the time per target (default 60).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

if [[ "$(uname -s)" == "Darwin" ]] && ! echo 'int LLVMFuzzerTestOneInput(const char*, long){return 0;}' |
    clang++ -x c++ -fsanitize=fuzzer - -o /dev/null 2>/dev/null; then
  echo "skipped: the fuzz targets need libFuzzer, which Apple's clang does not ship"
  exit 0
fi
seconds=${FUZZ_SECONDS:-60}
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
dir=build-fuzz
targets=(dispatcher text_tallies contacts message_scan)

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCHATBLOOMED_FUZZ=ON -DCHATBLOOMED_BUILD_APP=OFF -DCHATBLOOMED_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$jobs" --target chatbloomed_fuzzers

mkdir -p "$dir/artifacts"
leaks=$(bash fuzz/leak_check_works.sh clang)
# A smaller quarantine than the default trades a little use-after-free reach
# for about twice the executions in the same time.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=$leaks:quarantine_size_mb=64"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
summary=()
for target in "${targets[@]}"; do
  # New inputs go to a scratch copy; the committed corpus stays as it is.
  work="$dir/corpus/$target"
  mkdir -p "$work"
  dict=()
  [[ -f "fuzz/$target.dict" ]] && dict=("-dict=fuzz/$target.dict")
  log="$dir/$target.log"
  echo "== fuzz_$target for ${seconds}s"
  if ! "$dir/fuzz_$target" "$work" "fuzz/corpus/$target" "${dict[@]}" \
      -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=8192 \
      -detect_leaks="$leaks" -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" >"$log" 2>&1; then
    tail -60 "$log"
    echo "fuzz_$target FAILED; the input is in $dir/artifacts/" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  summary+=("fuzz_$target: ${runs:-?} executions in ${seconds}s")
done
printf '%s\n' "${summary[@]}"
[[ $leaks == 1 ]] || echo "!! the fuzz targets ran WITHOUT leak checks"
