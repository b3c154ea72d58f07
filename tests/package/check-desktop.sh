#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The window's desktop entry and icons, as the desktop reads them.
#   check-desktop.sh SOURCE_DIR
set -u
data=$1/data
fail=0
bad() { echo "FAIL: $*"; fail=1; }

command -v desktop-file-validate >/dev/null || { echo "SKIP: desktop-file-validate is not installed"; exit 77; }
out=$(desktop-file-validate "$data/brix-setup.desktop" 2>&1) || bad "brix-setup.desktop: $out"
[ -z "$out" ] || bad "brix-setup.desktop: $out"
grep -qx 'Exec=brix-setup' "$data/brix-setup.desktop" || bad "Exec is not brix-setup"
grep -qx 'Icon=brix-setup' "$data/brix-setup.desktop" || bad "Icon is not brix-setup"

icons=$data/icons/hicolor
grep -q '<svg' "$icons/scalable/apps/brix-setup.svg" || bad "the scalable icon is not an SVG"
for size in 48 256; do
  png=$icons/${size}x${size}/apps/brix-setup.png
  # The PNG header holds width and height as big-endian words at bytes 16-23.
  dims=$(od -An -tu1 -j16 -N8 "$png" 2>/dev/null | tr -s ' ' | sed 's/^ //')
  [ "$dims" = "0 0 $((size >> 8)) $((size & 255)) 0 0 $((size >> 8)) $((size & 255))" ] ||
    bad "$png is not a ${size}x${size} PNG"
done
# Every picture the window's resource file names exists.
for f in $(sed -n 's/.*<file[^>]*>\(.*\)<\/file>.*/\1/p' "$data/icons/icons.qrc"); do
  [ -f "$data/icons/$f" ] || bad "icons.qrc names $f, which does not exist"
done

[ $fail -eq 0 ] && echo "desktop entry and icons: OK"
exit $fail
