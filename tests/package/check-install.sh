#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# What `cmake --install` puts on a machine (and so what the .deb holds).
#   check-install.sh BUILD_DIR SOURCE_DIR
# Installs the build under /usr into a scratch DESTDIR and checks the file
# list, the links in bin, the HID library's link beside the programs, the
# RUNPATH of the installed programs, the manual pages and, when the window is
# built, its desktop entry, metainfo and icons.
set -u
build=$1 source=$2
dest=$build/test-install
rm -rf "$dest"
fail=0
bad() { echo "FAIL: $*"; fail=1; }

if ! out=$(DESTDIR=$dest cmake --install "$build" --prefix /usr 2>&1); then
  echo "$out"
  exit 1
fi
root=$dest/usr
# The programs' private folder.
link=$(readlink "$root/bin/brix-cli")
[ "$link" = ../libexec/brix-dual-setup/brix-cli ] || bad "bin/brix-cli links to '$link', not the private folder"
private=$root/libexec/brix-dual-setup

programs=(brix-cli brix-sim)
[ -e "$build/bin/brix-setup" ] && programs+=(brix-setup)
for p in "${programs[@]}"; do
  [ -x "$private/$p" ] || bad "$p is not installed beside brix-cli"
  [ "$(readlink "$root/bin/$p")" = "${link%/brix-cli}/$p" ] || bad "bin/$p does not link to the private folder"
done
# The library lives in a private library folder; the programs load it
# through a link in their own.
plexio=$(readlink "$private/libplexio.so")
[[ $plexio =~ ^\.\./\.\./lib(/[^/]+)?/brix-dual-setup/libplexio\.so$ ]] ||
  bad "libplexio.so beside the programs links to '$plexio', not a private library folder"
[ -f "$private/libplexio.so" ] || bad "libplexio.so beside the programs leads to no file"
runpath=$(readelf -d "$private/brix-cli" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
[ "$runpath" = '$ORIGIN' ] || bad "installed brix-cli has RUNPATH [$runpath], not [\$ORIGIN]"

for f in share/brix-dual-setup/Default.ini lib/udev/rules.d/70-brix.rules \
         share/bash-completion/completions/brix-cli; do
  [ -s "$root/$f" ] || bad "$f is not installed"
done

if command -v help2man >/dev/null; then
  for p in "${programs[@]}"; do
    page=$root/share/man/man1/$p.1.gz
    if [ -s "$page" ]; then
      text=$(gzip -dc "$page")
      grep -q '^\.SH OPTIONS' <<<"$text" || bad "$p.1 has no OPTIONS section"
      grep -qF "$p \\- " <<<"$text" || bad "$p.1 has no NAME line for $p"
      grep -qF "$build" <<<"$text" && bad "$p.1 names the build folder"
    else
      bad "share/man/man1/$p.1.gz is not installed"
    fi
  done
  gzip -dc "$root/share/man/man1/brix-sim.1.gz" | grep -q 'hid' || bad "brix-sim.1 does not mention --hid"
fi

if [[ " ${programs[*]} " == *" brix-setup "* ]]; then
  id=$(sed -n 's/^set(BRIX_DESKTOP_ID \(.*\))$/\1/p' "$source/CMakeLists.txt")
  for f in applications/$id.desktop metainfo/$id.metainfo.xml; do
    [ -s "$root/share/$f" ] || bad "$f is not installed"
  done
  for size in scalable/apps/brix-setup.svg 48x48/apps/brix-setup.png 256x256/apps/brix-setup.png; do
    [ -s "$root/share/icons/hicolor/$size" ] || bad "icon $size is not installed"
  done
fi

rm -rf "$dest"
[ $fail -eq 0 ] && echo "install: ${programs[*]}, library, data, manual pages, completion: OK"
exit $fail
