#!/usr/bin/env bash
# Checks a built Chatbloomed.app the way a Mac that did not build it sees it:
# a valid Info.plist with the version, the icon, macOS 11 as the minimum, no
# library from Homebrew, and a signature that verifies.
#   check-bundle.sh build/Chatbloomed.app [VERSION]
set -euo pipefail
app=${1:?usage: check-bundle.sh APP [VERSION]}
version=${2:-$(sed -nE 's/^project\(Chatbloomed VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")}
plist="$app/Contents/Info.plist"
fail() { echo "bundle check: $*" >&2; exit 1; }

plutil -lint "$plist"
short=$(/usr/libexec/PlistBuddy -c 'Print :CFBundleShortVersionString' "$plist")
[[ "$short" == "$version" ]] || fail "CFBundleShortVersionString is $short, not $version"
icon=$(/usr/libexec/PlistBuddy -c 'Print :CFBundleIconFile' "$plist")
[[ -s "$app/Contents/Resources/$icon" ]] || fail "icon $icon missing from Resources"

executable="$app/Contents/MacOS/$(/usr/libexec/PlistBuddy -c 'Print :CFBundleExecutable' "$plist")"
minos=$(vtool -show-build "$executable" | awk '$1 == "minos" { print $2; exit }')
[[ "$minos" == "11.0" ]] || fail "minos is '$minos', not 11.0"

# Every library the executable or a bundled library loads is the system's
# or inside the bundle.
for binary in "$executable" "$app"/Contents/Frameworks/*.dylib; do
  [[ -e "$binary" ]] || continue
  if otool -L "$binary" | tail -n +2 | awk '{ print $1 }' | grep -vE '^(/usr/lib/|/System/Library/|@rpath/|@executable_path/|@loader_path/)'; then
    fail "$binary links libraries from outside the system or the bundle"
  fi
done
! otool -L "$executable" | grep -q /opt/homebrew || fail "$executable links /opt/homebrew"

codesign --verify --strict --deep --verbose=2 "$app"
echo "bundle check: $app is self-contained, signed, for macOS $minos, version $short"
