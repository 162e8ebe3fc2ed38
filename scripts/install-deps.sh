#!/usr/bin/env bash
# Installs what building, running and testing need. Safe to run again: it
# only installs what is missing. Debian (apt) on Linux, Homebrew on macOS.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "$(uname -s)" == "Darwin" ]]; then
  command -v brew >/dev/null || { echo "Homebrew is required: https://brew.sh" >&2; exit 1; }
  # The SDK's SQLite is the one to use. ICU comes as icu4c@N formulae, one
  # per major version: keep whichever is installed, else take the newest.
  formulae=(cmake pkgconf nlohmann-json brotli libplist googletest librsvg node)
  icu=$(brew list --formula | grep -E '^icu4c@[0-9]+$' | sort -V | tail -1 || true)
  [[ -n "$icu" ]] || icu=$(brew search --formula '/^icu4c@[0-9]+$/' | sort -V | tail -1)
  brew list --versions "${formulae[@]}" "$icu" >/dev/null 2>&1 || brew install "${formulae[@]}" "$icu"
  exit 0
fi

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libsqlite3-dev libicu-dev nlohmann-json3-dev libbrotli-dev brotli libplist-dev
  libgtest-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  xvfb xauth xclip dbus-x11 chromium libgnustep-gui-dev libgnustep-base-dev fonts-dejavu-core fonts-noto-color-emoji librsvg2-bin
  libplist-utils
  nodejs npm sqlite3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm may come from elsewhere on the machine; don't fight that install.
if command -v node >/dev/null && command -v npm >/dev/null; then
  missing=("${missing[@]/nodejs}"); missing=("${missing[@]/npm}")
fi
missing=($(printf '%s\n' "${missing[@]}" | sed '/^$/d'))
if ((${#missing[@]})); then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
