#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The Debian packages as a distribution would take them, and as a machine
# would run them.
#   check-debs.sh PACKAGE_DIR SOURCE_DIR
# PACKAGE_DIR holds what `make package` built. Checks:
# - lintian --pedantic on the binary packages and on the source package
#   (made here by dpkg-source from SOURCE_DIR's files): no error, no
#   warning, and none of the hardening tags;
# - brix-cli's package names no GUI library, and neither do its programs;
# - every program in /usr/bin has its manual page in the same package;
# - each package unpacked (dpkg-deb -x) into a temporary root: brix-cli
#   --version runs from it; brix-cli finds the packaged Default.ini; --demo
#   without brix-sim says which package to install, and with brix-sim
#   unpacked too `brix-cli --demo read` runs; brix-setup --version runs;
# - the udev rule parses (our own grammar check, and `udevadm verify` where
#   the system's udev has it);
# - the window's desktop entry and metainfo validate and name the same id.
set -u
packages=$(cd "$1" && pwd) src=$2
fail=0
bad() { echo "FAIL: $*"; fail=1; }
deb() { ls "$packages"/"$1"_*.deb 2>/dev/null | head -1; }
# The texts of a program, in 8-bit and in UTF-16 (QStringLiteral) form.
texts() { strings -a "$1"; strings -a -el "$1"; }

for p in brix-cli brix-setup brix-sim; do
  [ -n "$(deb $p)" ] || bad "no $p package in $packages"
done
[ $fail -eq 0 ] || exit 1

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

# lintian: errors and warnings fail it; hardening is only an information tag,
# so it is looked for by name. (It says that root should not run it.)
lint() {
  local report rc
  report=$(lintian --pedantic --display-info --fail-on error,warning "$@" 2>&1)
  rc=$?
  report=$(grep -v '^running with root privileges' <<<"$report")
  [ -z "$report" ] || echo "$report"
  [ $rc -eq 0 ] || bad "lintian reports errors or warnings on $(basename "$1") (above)"
  grep -q 'hardening-no-' <<<"$report" && bad "lintian finds a binary built without full hardening"
}
lint "$(ls "$packages"/*.changes | head -1)"
version=$(dpkg-deb -f "$(deb brix-cli)" Version)
tree=$root/source/brix-dual-setup-$version
"$src/scripts/copy-tree" "$tree"
if (cd "$root/source" && dpkg-source -b "brix-dual-setup-$version" >/dev/null 2>&1); then
  lint "$root/source/brix-dual-setup_$version.dsc"
else
  bad "dpkg-source could not make the source package"
fi
cli_root=$root/cli all_root=$root/all
dpkg-deb -x "$(deb brix-cli)" "$cli_root"
for p in brix-cli brix-sim brix-setup; do dpkg-deb -x "$(deb $p)" "$all_root"; done

# No GUI for a headless provisioning host: not in Depends, not in what the
# programs of the package load.
gui='libqt6gui|libqt6widgets|libqt6opengl|libx11|libxcb|libgl1|libegl|libwayland|libgtk|libfontconfig|libfreetype'
depends=$(dpkg-deb -f "$(deb brix-cli)" Depends)
grep -Eiq "$gui" <<<"$depends" && bad "brix-cli depends on a GUI library: $depends"
while IFS= read -r f; do
  needed=$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
  grep -Eiq 'Qt6Gui|Qt6Widgets|libX|libxcb|libGL|libEGL|wayland' <<<"$needed" &&
    bad "${f#"$cli_root"} of brix-cli needs a GUI library: $needed"
done < <(find "$cli_root" -type f \( -perm -u+x -o -name '*.so' \))

# A manual page for every program in /usr/bin, in the program's package.
for p in brix-cli brix-setup brix-sim; do
  files=$(dpkg-deb -c "$(deb $p)" | awk '{ print $6 }')
  for program in $(sed -n 's|^\./usr/bin/||p' <<<"$files"); do
    grep -qx "./usr/share/man/man1/$program.1.gz" <<<"$files" || bad "$p: /usr/bin/$program has no manual page"
  done
done

# Run from the unpacked root, never from the build: the links in bin lead to
# the private folder, where the programs find the HID library and brix-sim.
run() { local r=$1; shift; QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$root/config "$r/usr/bin/$@"; }
out=$(run "$cli_root" brix-cli --version 2>&1) || bad "brix-cli --version from the unpacked package failed: $out"
grep -qF "${version%%-*}" <<<"$out" || bad "brix-cli --version says '$out', not version $version"
out=$(run "$all_root" brix-setup --version 2>&1) || bad "brix-setup --version from the unpacked package failed: $out"

out=$(run "$cli_root" brix-cli -q --demo read 2>&1 </dev/null) && bad "brix-cli --demo ran without brix-sim"
grep -q 'install the package brix-sim' <<<"$out" || bad "brix-cli --demo without brix-sim does not say to install brix-sim: $out"
out=$(run "$all_root" brix-cli -q --demo read 2>&1 </dev/null) || bad "brix-cli --demo read with brix-sim unpacked failed: $out"
grep -q '^\[General\]' <<<"$out" || bad "brix-cli --demo read printed no settings file: $out"

# Default.ini: the installed path the program was built with is a file of
# the package, the one in data/. Where a private mount namespace can be
# made, the root's /usr/share is laid over the system's there, and the
# program writes that file to the demo reader.
ini=$(texts "$cli_root/usr/libexec/brix-dual-setup/brix-cli" | grep -o '^/[[:alnum:]/_.-]*/Default\.ini$' | head -1)
[ -n "$ini" ] || bad "brix-cli names no installed Default.ini"
cmp -s "$cli_root$ini" "$src/data/Default.ini" || bad "brix-cli looks for $ini, which the package does not hold as data/Default.ini"
if unshare --mount --propagation private true 2>/dev/null; then
  out=$(unshare --mount --propagation private bash -c '
      mount -t overlay overlay -o "lowerdir=$1/usr/share:/usr/share" /usr/share || exit 99
      QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$2 "$1/usr/bin/brix-cli" -q --demo --yes defaults </dev/null
    ' check "$all_root" "$root/config" 2>&1)
  case $? in
    0) ;;
    99) echo "note: no overlay mount here; Default.ini checked by its path only" ;;
    *) bad "brix-cli --demo --yes defaults with the packaged Default.ini failed: $out" ;;
  esac
else
  echo "note: no private mount namespace here; Default.ini checked by its path only"
fi

# The udev rule: each line a comma-separated list of KEY[{attr}] OP "value",
# match keys with == or !=, assignment keys with =, +=, -= or :=; every GOTO
# has its LABEL.
rule=$cli_root/usr/lib/udev/rules.d/70-brix.rules
if [ -f "$rule" ]; then
  errors=$(awk '
    function fail(msg) { printf "line %d: %s: %s\n", NR, msg, $0; bad = 1 }
    /^[ \t]*(#|$)/ { next }
    {
      line = $0
      while (line != "") {
        if (!match(line, /^[ \t]*[A-Z_]+(\{[^}]+\})?[ \t]*(==|!=|\+=|-=|:=|=)[ \t]*"[^"]*"[ \t]*(,|$)/)) {
          fail("not KEY OP \"value\""); next
        }
        pair = substr(line, 1, RLENGTH); line = substr(line, RLENGTH + 1)
        match(pair, /[A-Z_]+/); key = substr(pair, RSTART, RLENGTH)
        match(pair, /(==|!=|\+=|-=|:=|=)/); op = substr(pair, RSTART, RLENGTH)
        match(pair, /"[^"]*"/); value = substr(pair, RSTART + 1, RLENGTH - 2)
        matchkey = key ~ /^(ACTION|DEVPATH|KERNEL|KERNELS|NAME|SYMLINK|SUBSYSTEM|SUBSYSTEMS|DRIVER|DRIVERS|ATTR|ATTRS|SYSCTL|TAG|TAGS|ENV|CONST|TEST|PROGRAM|RESULT)$/
        assignkey = key ~ /^(NAME|SYMLINK|OWNER|GROUP|MODE|ATTR|SYSCTL|ENV|TAG|RUN|LABEL|GOTO|IMPORT|OPTIONS|SECLABEL)$/
        if (op == "==" || op == "!=") { if (!matchkey) fail(key " is not a match key") }
        else if (!assignkey) fail(key " cannot be assigned")
        if (key ~ /^(ATTR|ATTRS|ENV|SYSCTL|SECLABEL)$/ && pair !~ /\{/) fail(key " needs {name}")
        if (key == "GOTO") gotos[value] = NR
        if (key == "LABEL") labels[value] = 1
        if (key == "MODE" && value !~ /^0?[0-7][0-7][0-7]$/) fail("MODE " value " is not an octal mode")
      }
    }
    END {
      for (g in gotos) if (!(g in labels)) { printf "line %d: GOTO \"%s\" has no LABEL\n", gotos[g], g; bad = 1 }
      exit bad
    }' "$rule")
  [ $? -eq 0 ] || bad "70-brix.rules: $errors"
  if command -v udevadm >/dev/null && udevadm verify --help >/dev/null 2>&1; then
    out=$(udevadm verify "$rule" 2>&1) || bad "udevadm verify 70-brix.rules: $out"
  else
    echo "note: this udev has no 'udevadm verify'; the rule was checked by our own grammar only"
  fi
else
  bad "brix-cli holds no /usr/lib/udev/rules.d/70-brix.rules"
fi

# The window's desktop entry and metainfo, as installed.
apps=$all_root/usr/share/applications metainfo=$all_root/usr/share/metainfo
desktop=$(ls "$apps"/*.desktop 2>/dev/null) info=$(ls "$metainfo"/*.metainfo.xml 2>/dev/null)
if [ -f "$desktop" ] && [ -f "$info" ]; then
  id=$(basename "$info" .metainfo.xml)
  [ "$(basename "$desktop")" = "$id.desktop" ] || bad "the desktop entry $(basename "$desktop") is not $id.desktop"
  grep -q "<id>$id</id>" "$info" || bad "the metainfo file does not name the id $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$info" || bad "the metainfo does not launch $id.desktop"
  texts "$all_root/usr/libexec/brix-dual-setup/brix-setup" | grep -qxF "$id" || bad "brix-setup does not give the desktop the id $id"
  out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ] || bad "desktop-file-validate: $out"
  out=$(appstreamcli validate --no-net "$info" 2>&1) || bad "appstreamcli validate: $out"
else
  bad "brix-setup holds no desktop entry and metainfo file"
fi

[ $fail -eq 0 ] && echo "packages: lintian clean, brix-cli headless, manual pages, unpacked programs, Default.ini, udev rule, desktop id: OK"
exit $fail
