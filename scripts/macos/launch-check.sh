#!/usr/bin/env bash
# Starts Chatbloomed.app the way a user does (Launch Services), checks that it
# is still running after 10 s, quits it through AppleScript and checks that it
# is gone within 5 s and left no crash report.
#   launch-check.sh build/Chatbloomed.app
set -euo pipefail
app=${1:?usage: launch-check.sh APP}
name=$(/usr/libexec/PlistBuddy -c 'Print :CFBundleExecutable' "$app/Contents/Info.plist")
reports="$HOME/Library/Logs/DiagnosticReports"
marker=$(mktemp)
trap 'rm -f "$marker"' EXIT

open -n "$app"
sleep 10
pgrep -x "$name" >/dev/null || { echo "launch check: $name is not running 10 s after open" >&2; exit 1; }
osascript -e "quit app \"$name\""
for _ in $(seq 50); do
  pgrep -x "$name" >/dev/null || break
  sleep 0.1
done
if pgrep -x "$name" >/dev/null; then
  echo "launch check: $name still running 5 s after quit" >&2
  pkill -x "$name" || true
  exit 1
fi
if [[ -d "$reports" ]] && find "$reports" -newer "$marker" -name "$name*" | grep -q .; then
  echo "launch check: crash report written:" >&2
  find "$reports" -newer "$marker" -name "$name*" >&2
  exit 1
fi
echo "launch check: $name ran 10 s and quit cleanly"
