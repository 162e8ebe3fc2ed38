#!/usr/bin/env bash
# Builds Chatbloomed and starts the app.
#
# On a Mac, or wherever ~/Library/Messages/chat.db exists, the app reads the
# real history. On Linux without one it shows a generated demo history
# (cached in ~/.cache/chatbloomed-demo), or, if the demo generator isn't
# built, starts on an empty home and shows its "not found" screen. Without a
# display it runs on a virtual X server (Xvfb) and says so.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
bash scripts/install-deps.sh
bash scripts/build.sh

if [[ "$(uname -s)" == "Darwin" ]]; then
  # Through Launch Services, not the executable inside: macOS charges disk
  # access to whoever starts the process, and only this way is that
  # Chatbloomed rather than the terminal. -W waits until the app quits.
  exec open -W -n ./build/Chatbloomed.app
fi

app_home="$HOME"
if [[ ! -f "$HOME/Library/Messages/chat.db" ]]; then
  if [[ -x build/chatbloomed-demo-home ]]; then
    app_home="${XDG_CACHE_HOME:-$HOME/.cache}/chatbloomed-demo"
    echo "No Messages database in $HOME: showing a generated demo history from $app_home"
    # --reuse keeps an earlier run's history when it is this very one.
    ./build/chatbloomed-demo-home "$app_home" --messages 100000 --seed 7 --reuse
  else
    app_home="$(mktemp -d "${TMPDIR:-/tmp}/chatbloomed-empty-home.XXXXXX")"
    echo "No Messages database in $HOME and no demo generator: starting on an empty home ($app_home), which shows the \"not found\" screen"
  fi
fi

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]] && command -v Xvfb >/dev/null; then
  display_file="$(mktemp)"
  Xvfb -displayfd 4 -screen 0 1280x1024x24 -nolisten tcp 4>"$display_file" 2>/dev/null &
  xvfb_pid=$!
  trap 'kill "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
  trap 'exit 130' INT TERM
  for _ in $(seq 100); do [[ -s "$display_file" ]] && break; sleep 0.1; done
  export DISPLAY=":$(cat "$display_file")"
  echo "No display: the window runs on the virtual X server $DISPLAY (close it with Ctrl-C)"
  HOME="$app_home" NO_AT_BRIDGE=1 ./build/chatbloomed
  exit $?
fi

HOME="$app_home" exec ./build/chatbloomed
