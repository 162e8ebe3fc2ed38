#!/usr/bin/env bash
# Checks a built Chatbloomed.app the way a Mac that did not build it sees it:
# a valid Info.plist (version, icon, minimum macOS, copyright, category), and
# every Mach-O in the bundle universal (arm64 and x86_64), built for macOS
# 11.0 in each slice, loading only what macOS ships (/usr/lib, /System), and
# signed so that the signature verifies strictly.
#   check-bundle.sh build/Chatbloomed.app [VERSION]
set -euo pipefail
app=${1:?usage: check-bundle.sh APP [VERSION]}
version=${2:-$(sed -nE 's/^project\(Chatbloomed VERSION ([0-9.]+).*/\1/p' "$(dirname "$0")/../../CMakeLists.txt")}
minimum=11.0
architectures=(arm64 x86_64)
plist="$app/Contents/Info.plist"
failures=0
fail() { echo "bundle check: $*" >&2; failures=$((failures + 1)); }
key() { /usr/libexec/PlistBuddy -c "Print :$1" "$plist" 2>/dev/null || true; }

plutil -lint "$plist"
[[ "$(key CFBundleShortVersionString)" == "$version" ]] || fail "CFBundleShortVersionString is '$(key CFBundleShortVersionString)', not $version"
icon=$(key CFBundleIconFile)
[[ -n "$icon" && -s "$app/Contents/Resources/$icon" ]] || fail "icon '$icon' missing from Resources"
[[ "$(key LSMinimumSystemVersion)" == "$minimum" ]] || fail "LSMinimumSystemVersion is '$(key LSMinimumSystemVersion)', not $minimum"
[[ "$(key NSHumanReadableCopyright)" == *©* ]] || fail "no copyright line: '$(key NSHumanReadableCopyright)'"
[[ "$(key LSApplicationCategoryType)" == public.app-category.* ]] || fail "no app category: '$(key LSApplicationCategoryType)'"

binaries=()
while IFS= read -r -d '' file; do
  if file -b "$file" | grep -q 'Mach-O'; then binaries+=("$file"); fi
done < <(find "$app/Contents" -type f -print0)
((${#binaries[@]})) || fail "no Mach-O file in $app"

for binary in "${binaries[@]}"; do
  name=${binary#"$app"/}
  archs=$(lipo -archs "$binary")
  for arch in "${architectures[@]}"; do
    if [[ " $archs " != *" $arch "* ]]; then
      fail "$name is for '$archs', not for $arch"
      continue
    fi
    minos=$(vtool -arch "$arch" -show-build "$binary" | awk '$1 == "minos" { print $2; exit }')
    [[ "$minos" == "$minimum" ]] || fail "$name ($arch) needs macOS '$minos', not $minimum"
    # Every library each slice loads is the system's: nothing for dyld to
    # miss on a Mac without this build machine's Homebrew.
    outside=$(otool -arch "$arch" -L "$binary" | awk 'NR > 1 { print $1 }' | grep -vE '^(/usr/lib/|/System/Library/)' || true)
    [[ -z "$outside" ]] || fail "$name ($arch) loads libraries macOS does not ship: $(echo $outside)"
  done
  codesign --verify --strict --verbose=2 "$binary" || fail "$name: signature does not verify"
done
codesign --verify --strict --deep --verbose=2 "$app" || fail "$app: signature does not verify"

# Ad hoc signatures carry no hardened runtime: library validation would ask
# for a team the signature does not have.
details=$(codesign --display --verbose=4 "$app" 2>&1)
if grep -q '^Signature=adhoc' <<<"$details" && grep -Eq '^CodeDirectory .*flags=.*runtime' <<<"$details"; then
  fail "ad hoc signature with the hardened runtime"
fi

if ((failures)); then
  echo "bundle check: $failures problem(s) in $app" >&2
  exit 1
fi
echo "bundle check: $app: ${#binaries[@]} Mach-O file(s), each ${architectures[*]} for macOS $minimum, system libraries only, signed; version $version"
