#!/usr/bin/env bash
# Reads the macOS app's build files, scripts and workflow, and fails on each
# rule a Mac that did not build the app depends on (signing, system libraries
# only, universal for macOS 11, the permission steps, the workflow's checks):
# what Linux can show of the macOS build before a Mac runs it.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
python3 scripts/macos/release_rules.py "${CHATBLOOMED_BUILD_DIR:-build}"
