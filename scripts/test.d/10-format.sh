#!/usr/bin/env bash
# Fails when a C++ or Objective-C++ source is not as clang-format lays it out
# (.clang-format). Formatting shifts between clang-format releases, so the
# verdict comes from the one Debian ships, which install-deps.sh installs;
# macOS runners, with whatever release Homebrew has, leave it to Linux.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."

if [[ "$(uname -s)" == "Darwin" ]]; then
  echo "macOS: the formatter is checked on Linux"
  exit 0
fi
mapfile -t sources < <(git ls-files '*.cpp' '*.h' '*.mm')
clang-format --version
clang-format --dry-run --Werror "${sources[@]}"
echo "${#sources[@]} sources formatted"
