#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a desktop needs from it: the game
# runs from there with its own assets (no TRUCO_ASSETS, no source tree), and the desktop entry
# names an icon that is installed.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "install: $*" >&2; exit 1; }
entry="$prefix/share/applications/truco.desktop"
[[ -f $entry ]] || fail "no desktop entry"
grep -qx 'Exec=truco' "$entry" || fail "the entry does not run truco"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 48 128 256; do
  file="$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png"
  [[ -s $file ]] || fail "no ${size}px icon $file"
  # A PNG of the size its folder says.
  [[ $(head -c 8 "$file" | od -An -tx1 | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "not a PNG"
  width=$((16#$(od -An -tx1 -j16 -N4 "$file" | tr -d ' \n')))
  [[ $width == "$size" ]] || fail "$file is $width px wide"
done

unset TRUCO_ASSETS
shot="$prefix/menu.png"
(cd / && "$prefix/bin/truco" --headless --scene Menu_Terms --seconds 0.5 \
  --data-dir "$prefix/data" --screenshot "$shot") || fail "the installed game did not run"
[[ -s $shot ]] || fail "no screenshot from the installed game"
# And it was the installed copy it read: without its scene it cannot start.
rm "$prefix/share/truco/assets/scenes/Menu_Terms.json"
if (cd / && "$prefix/bin/truco" --headless --scene Menu_Terms --seconds 0 \
  --data-dir "$prefix/data" 2>/dev/null); then
  fail "the installed game read the source tree's assets"
fi
echo "install: ok"
