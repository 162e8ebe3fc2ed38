#!/usr/bin/env bash
# Runs the automation build's self-test the way macOS starts an app: through
# Launch Services (open), on a HOME of its own, and reads the verdict from
# the app's standard error (open's own exit status is not the app's).
#   self-test.sh build/chatbloomed-automation.app                 # empty HOME: no Messages data
#   self-test.sh build/chatbloomed-automation.app --history TOOL  # a HOME made by chatbloomed-demo-home
set -euo pipefail
app=${1:?usage: self-test.sh APP [--history DEMO_HOME_TOOL]}
home=$(mktemp -d)
log=$(mktemp)
out=$(mktemp)
trap 'rm -rf "$home" "$log" "$out"' EXIT
flag=--self-test
if [[ "${2:-}" == "--history" ]]; then
  tool=${3:?--history needs the chatbloomed-demo-home program}
  HOME="$home" "$tool" "$home" --messages 4000 --seed 5 >/dev/null
  flag=--self-test-history
fi

now() { perl -MTime::HiRes=time -e 'printf "%.2f", time'; }
started=$(now)
# The verdict goes to standard error.
open -W -n --env "HOME=$home" --stdout "$out" --stderr "$log" "$app" --args "$flag"
cat "$out" "$log"
grep -qx 'self-test passed' "$log" || { echo "self-test ($flag) failed through Launch Services" >&2; exit 1; }
echo "self-test ($flag): open to verdict in $(perl -e "printf '%.2f', $(now) - $started") s"
