#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The build tree runs like an installed copy.
#   check-build-tree.sh BIN_DIR SOURCE_DIR
# - every program and shared library in BIN_DIR has a RUNPATH (or RPATH) of
#   real folders only: no empty entry (the loader reads it as the current
#   directory), nothing relative, no folder that does not exist;
# - Default.ini sits beside the programs, the same as data/Default.ini, and
#   `brix-cli --demo defaults` finds it.
set -u
bin=$(cd "$1" && pwd) src=$2
fail=0
bad() { echo "FAIL: $*"; fail=1; }

command -v readelf >/dev/null || { echo "SKIP: readelf is not installed"; exit 77; }

checked=0
for f in "$bin"/*; do
  [ -f "$f" ] && [ -x "$f" -o "${f%.so}" != "$f" ] || continue
  head -c4 "$f" | grep -q 'ELF' || continue
  checked=$((checked + 1))
  paths=$(readelf -d "$f" 2>/dev/null | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]$/\2/p')
  [ -n "$paths" ] || continue
  # A leading, trailing or doubled colon is an empty entry too.
  case ":$paths:" in *::*) bad "$(basename "$f"): RUNPATH [$paths] has an empty entry"; continue ;; esac
  IFS=: read -ra entries <<<"$paths"
  for e in "${entries[@]}"; do
    dir=${e//\$ORIGIN/$(dirname "$f")}
    dir=${dir//\$\{ORIGIN\}/$(dirname "$f")}
    case $dir in
      /*) [ -d "$dir" ] || bad "$(basename "$f"): RUNPATH entry $e is not a folder" ;;
      *) bad "$(basename "$f"): RUNPATH entry $e is relative to the current directory" ;;
    esac
  done
done
for must in brix-cli brix-sim libplexio.so; do
  [ -e "$bin/$must" ] || bad "$must is not in $bin"
done
[ "$checked" -gt 0 ] || bad "no program found in $bin"

if cmp -s "$bin/Default.ini" "$src/data/Default.ini"; then
  yes=()
  # Erasing commands may ask first; --yes answers when the program has it.
  { "$bin/brix-cli" --help; "$bin/brix-cli" defaults --help; } 2>/dev/null | grep -q -- '--yes' && yes=(--yes)
  out=$("$bin/brix-cli" -q --demo defaults "${yes[@]}" </dev/null 2>&1)
  rc=$?
  # A usage error: --yes goes before the command.
  [ $rc -eq 2 ] && { out=$("$bin/brix-cli" -q --demo "${yes[@]}" defaults </dev/null 2>&1); rc=$?; }
  [ $rc -eq 0 ] || bad "brix-cli --demo defaults in the build tree failed ($rc): $out"
else
  bad "Default.ini beside the programs is missing or differs from data/Default.ini"
fi

[ $fail -eq 0 ] && echo "build tree: $checked programs and libraries, Default.ini: OK"
exit $fail
