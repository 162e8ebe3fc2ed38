#!/usr/bin/env bash
# The same demo history read two ways: as a Mac home (HOME=DIR) and as an
# iPhone backup folder made from it (chatbloomed-analyze --backup). Prints
# wall time and peak memory of chatbloomed-analyze for each, and whether the
# two records agree. The backup is written by chatbloomed-fixture, laid out
# as idevicebackup2 writes one: Manifest.db, the three property lists, the
# store under its hashed name in WAL mode, and the Mac's Contacts copied into
# the iPhone's tables.
#
#   bench/backup_vs_home.sh BUILD_DIR DATA_DIR [MESSAGES] [REPS]
set -euo pipefail
build=${1:?build dir}
data=${2:?data dir}
messages=${3:-1000000}
reps=${4:-3}
year=$(date +%Y)

home="$data/home-$messages"
backup="$data/backup-$messages/00008030-001A2B3C4D5E6F70"
"$build/chatbloomed-demo-home" "$home" --messages "$messages" --year "$year" --reuse >/dev/null

if [[ ! -f "$backup/Status.plist" ]]; then
  rm -rf "$backup"
  "$build/chatbloomed-fixture" backup "$home" "$backup" "Bench iPhone"
fi

measure() {  # label, then the command; prints best-of wall seconds and peak RSS
  local label=$1 best="" rss=""
  shift
  for _ in $(seq "$reps"); do
    local out
    out=$( { /usr/bin/time -f '%e %M' "$@" >/dev/null; } 2>&1 | tail -1)
    local wall=${out% *} kib=${out#* }
    if [[ -z "$best" ]] || awk "BEGIN{exit !($wall < $best)}"; then best=$wall; rss=$kib; fi
  done
  printf '%-34s %8.2f s %8.1f MiB\n' "$label" "$best" "$(awk "BEGIN{print $rss/1024}")"
}

echo "$messages messages, year $year, best of $reps"
export TZ=${TZ:-UTC}
measure "as a Mac home" env HOME="$home" "$build/chatbloomed-analyze" --year "$year"
measure "as an iPhone backup" "$build/chatbloomed-analyze" --backup "$backup" --year "$year"
measure "years, as a Mac home" env HOME="$home" "$build/chatbloomed-analyze" --years
measure "years, as an iPhone backup" "$build/chatbloomed-analyze" --backup "$backup" --years
if cmp -s <(HOME="$home" "$build/chatbloomed-analyze" --year "$year") \
          <("$build/chatbloomed-analyze" --backup "$backup" --year "$year"); then
  echo "records: identical"
else
  echo "records: differ"
fi
