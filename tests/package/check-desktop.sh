#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The window's desktop entry, metainfo and icons, as the desktop reads them.
#   check-desktop.sh SOURCE_DIR
set -u
data=$1/data
fail=0
bad() { echo "FAIL: $*"; fail=1; }
id=$(sed -n 's/^set(BRIX_DESKTOP_ID \(.*\))$/\1/p' "$1/CMakeLists.txt")
entry=$data/$id.desktop

command -v desktop-file-validate >/dev/null || { echo "SKIP: desktop-file-validate is not installed"; exit 77; }
out=$(desktop-file-validate "$entry" 2>&1) || bad "$id.desktop: $out"
[ -z "$out" ] || bad "$id.desktop: $out"
grep -qx 'Exec=brix-setup' "$entry" || bad "Exec is not brix-setup"
grep -qx 'Icon=brix-setup' "$entry" || bad "Icon is not brix-setup"
# The metainfo names the same id and launches that entry.
info=$data/$id.metainfo.xml
grep -q "<id>$id</id>" "$info" || bad "$id.metainfo.xml does not name the id $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$info" || bad "$id.metainfo.xml does not launch $id.desktop"
if command -v appstreamcli >/dev/null; then
  out=$(appstreamcli validate --no-net "$info" 2>&1) || bad "appstreamcli validate: $out"
fi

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
