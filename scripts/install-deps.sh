#!/usr/bin/env bash
# Installs what building, running and testing need. Safe to run again: it
# only installs what is missing. Debian (apt) on Linux, Homebrew on macOS.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

if [[ "$(uname -s)" == "Darwin" ]]; then
  # Build tools and headers only: the app links nothing from Homebrew
  # (SQLite, zlib and ICU are macOS's own; ICU's public headers come from
  # icu4c). Each formula is installed only when missing, one at a time, so a
  # runner image that already has one (or links its own node) is left as it
  # is, and Homebrew neither updates itself nor upgrades anything.
  # --no-node: leave node out (the page's suites need it, the app does not).
  command -v brew >/dev/null || { echo "Homebrew is required: https://brew.sh" >&2; exit 1; }
  export HOMEBREW_NO_AUTO_UPDATE=1 HOMEBREW_NO_INSTALL_CLEANUP=1 HOMEBREW_NO_INSTALLED_DEPENDENTS_CHECK=1
  need() { command -v "$1" >/dev/null || brew list --formula "$2" >/dev/null 2>&1 || brew install "$2"; }
  need cmake cmake
  need rsvg-convert librsvg
  need pkg-config pkgconf
  # The demo history writes property lists through libplist; the app does not link it.
  brew list --formula libplist >/dev/null 2>&1 || brew install libplist
  brew list --formula nlohmann-json >/dev/null 2>&1 || brew install nlohmann-json
  brew list --formula googletest >/dev/null 2>&1 || brew install googletest
  # ICU comes as icu4c@N formulae, one per major version: any will do for
  # its headers.
  brew list --formula | grep -qE '^icu4c(@[0-9]+)?$' || brew install icu4c
  if [[ "${1:-}" != "--no-node" ]]; then need node node; fi
  exit 0
fi

packages=(
  build-essential cmake pkg-config clang libclang-rt-14-dev
  libsqlite3-dev libicu-dev nlohmann-json3-dev libbrotli-dev brotli libplist-dev
  libgtest-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  xvfb xauth xclip dbus-x11 chromium libgnustep-gui-dev libgnustep-base-dev fonts-dejavu-core fonts-noto-color-emoji librsvg2-bin
  libplist-dev libplist-utils
  clang-format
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
