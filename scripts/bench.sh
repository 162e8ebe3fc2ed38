#!/usr/bin/env bash
# Builds the benchmark in Release into build-bench/ and runs it: the year
# analysis on demo histories of 1,000,000 messages in the shapes users' stores
# have, generated once and kept in build-bench/bench-data. Arguments go to
# chatbloomed-bench (--shapes A,B, --series, --series-shapes A,B, --sizes N,N,
# --reps R, --year Y, --seed S); with --record the output also becomes
# bench/RESULTS.md, followed by bench/backup_vs_home.sh at 1,000,000 messages.
# Hand-run figures that the bench does not make belong in bench/HISTORY.md.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

record=0
args=()
for arg in "$@"; do
  if [[ "$arg" == --record ]]; then record=1; else args+=("$arg"); fi
done

bash scripts/install-deps.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DCHATBLOOMED_BUILD_APP=OFF -DCHATBLOOMED_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(getconf _NPROCESSORS_ONLN)" --target chatbloomed-bench chatbloomed-analyze chatbloomed-demo-home chatbloomed-fixture

if ((record == 0)); then
  exec ./build-bench/chatbloomed-bench "${args[@]}"
fi
output="$(mktemp)"
trap 'rm -f "$output"' EXIT
./build-bench/chatbloomed-bench "${args[@]}" | tee "$output"
backup="$(mktemp)"
trap 'rm -f "$output" "$backup"' EXIT
bash bench/backup_vs_home.sh build-bench build-bench/bench-data 1000000 3 | tee "$backup"
commit="$(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
git diff --quiet HEAD -- src tools bench ':!bench/RESULTS.md' ':!bench/HISTORY.md' 2>/dev/null || commit+=" (with local changes)"
{
  echo "# Benchmark results"
  echo
  echo "Written by \`scripts/bench.sh --record\` on $(date -u '+%Y-%m-%d %H:%M UTC') at commit $commit."
  echo "Run \`scripts/bench.sh\` to measure again; keep this file current whenever speed changes."
  echo
  echo "CPU is the measuring thread's CPU time (the analysis runs on one thread), which other load on a"
  echo "shared machine changes little; wall is elapsed time and noisy on a shared machine. Ratios are"
  echo "taken within a row, CPU time to CPU time."
  echo
  cat "$output"
  echo
  echo "## An iPhone backup beside the same store as a Mac home"
  echo
  echo '`bench/backup_vs_home.sh`: one demo history of 1,000,000 messages (the demo tool'"'"'s current'
  echo 'Mac store, fresh statistics) read by `chatbloomed-analyze` as a Mac home and as an iPhone backup'
  echo 'made from it; wall time and peak RSS of the whole process, best of 3.'
  echo
  echo '```'
  cat "$backup"
  echo '```'
} > bench/RESULTS.md
echo "wrote bench/RESULTS.md"
