#!/usr/bin/env bash
# Compiles the macOS window shell here, on Linux, against WebKit's public
# Cocoa headers and GNUstep's AppKit (../shared/macos-check): a wrong
# selector, block signature or protocol method fails the run. Linking,
# signing and running need a Mac (.github/workflows/macos.yml).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

if [[ "$(uname -s)" == "Darwin" ]]; then
  echo "macOS: the shell is compiled by the build itself"
  exit 0
fi
check=../shared/macos-check/run.sh
if [[ ! -x "$check" && ! -f "$check" ]]; then
  # A developer's checkout may lack it; a CI run that skips the check would
  # pass without having compiled the shell.
  if [[ "${CI:-}" == "true" ]]; then
    echo "$check is not beside this checkout, and CI must compile the macOS shell" >&2
    exit 1
  fi
  echo "skipped: $check is not beside this checkout"
  exit 0
fi
bash "$check" src
# The automation build's own code (the self-test, the test save folder).
EXTRA_FLAGS=-DCHATBLOOMED_AUTOMATION=1 bash "$check" src
