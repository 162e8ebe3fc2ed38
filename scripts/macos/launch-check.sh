#!/usr/bin/env bash
# Starts Chatbloomed.app the way a user does (Launch Services) on an empty
# HOME, checks that after 10 s it is running and its window shows the page,
# not a blank frame (a screenshot of the window, read by
# window_shows_page.py), then quits it through AppleScript and checks that it
# is gone within 5 s and left no crash report.
#   launch-check.sh build/Chatbloomed.app [SCREENSHOT.png]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
app=${1:?usage: launch-check.sh APP [SCREENSHOT.png]}
shot=${2:-$(mktemp -d)/window.png}
name=$(/usr/libexec/PlistBuddy -c 'Print :CFBundleExecutable' "$app/Contents/Info.plist")
reports="$HOME/Library/Logs/DiagnosticReports"
# The page's own background, as the window paints it (app_context.h).
background=ff6b9d
marker=$(mktemp)
home=$(mktemp -d)
trap 'rm -rf "$marker" "$home"' EXIT
fail() { echo "launch check: $*" >&2; pkill -x "$name" || true; exit 1; }

open -n --env "HOME=$home" "$app"
sleep 10
pid=$(pgrep -nx "$name") || fail "$name is not running 10 s after open"

# The app's on-screen window, from the window server's list (needs no
# permission: only numbers and owners are read).
window=$(osascript -l JavaScript - "$pid" <<'JS'
ObjC.import('CoreGraphics');
function run(argv) {
  const pid = Number(argv[0]);
  const list = ObjC.deepUnwrap(ObjC.castRefToObject(
    $.CGWindowListCopyWindowInfo($.kCGWindowListOptionOnScreenOnly, $.kCGNullWindowID))) || [];
  const mine = list.filter((w) => w.kCGWindowOwnerPID === pid && w.kCGWindowLayer === 0);
  return mine.length ? String(mine[0].kCGWindowNumber) : '';
}
JS
)
[[ -n "$window" ]] || fail "$name (pid $pid) has no window on screen"
mkdir -p "$(dirname "$shot")"
screencapture -x -o -l "$window" "$shot" || fail "could not take a picture of window $window"
# The system's Python: Homebrew may have been moved out of the way.
/usr/bin/python3 "$here/window_shows_page.py" "$shot" "$background" || fail "the window does not show the page (picture: $shot)"

# In the background: an answer that never comes must not hang the check.
osascript -e "quit app \"$name\"" &
for _ in $(seq 50); do
  pgrep -x "$name" >/dev/null || break
  sleep 0.1
done
pgrep -x "$name" >/dev/null && fail "$name still running 5 s after quit"
if [[ -d "$reports" ]] && find "$reports" -newer "$marker" -name "$name*" | grep -q .; then
  echo "launch check: crash report written:" >&2
  find "$reports" -newer "$marker" -name "$name*" >&2
  exit 1
fi
echo "launch check: $name ran 10 s showing the page, and quit cleanly"
