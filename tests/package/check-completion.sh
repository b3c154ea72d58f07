#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Bash completion for brix-cli, and the README's command table, against the
# commands of the program itself.
#   check-completion.sh BIN_DIR COMPLETION_FILE README
set -u
bin=$1 completion=$2 readme=$3
fail=0
bad() { echo "FAIL: $*"; fail=1; }

framework=/usr/share/bash-completion/bash_completion
[ -r "$framework" ] || { echo "SKIP: bash-completion is not installed"; exit 77; }

# The commands as the help lists them: the first word of each line of its
# "Commands:" section.
help_commands=$("$bin/brix-cli" --help | awk '/^Commands:/ { on = 1; next } /^$/ { on = 0 } on && /^  [a-z]/ { print $1 }' | sort)
[ -n "$help_commands" ] || bad "no commands in brix-cli --help"

# The README's table: the first word in backquotes of each row under the
# "| command |" header.
readme_commands=$(awk '/^\| command \|/ { on = 1; next } on && !/^\|/ { on = 0 } on && /^\| `/ { sub(/^\| `/, ""); split($0, w, /[ `]/); print w[1] }' "$readme" | sort)
[ "$readme_commands" = "$help_commands" ] ||
  bad "the README's command table differs from brix-cli --help:$(diff <(echo "$readme_commands") <(echo "$help_commands") | grep '^[<>]' | tr '\n' ' ')"

# complete LINE: what Tab offers after LINE (a trailing blank starts a new word).
complete_line() {
  PATH=$bin:$PATH bash --norc --noprofile -c '
    . "$1" && . "$2"
    line=$3
    read -ra COMP_WORDS <<<"$line"
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line COMP_POINT=${#line}
    _brix_cli brix-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " " | sed "s/ $//"
  ' complete "$framework" "$completion" "$1"
}

offered=$(complete_line "brix-cli " | tr ' ' '\n' | sort)
[ "$offered" = "$help_commands" ] || bad "'brix-cli <Tab>' offers: $(echo $offered)"

# line | what Tab must offer
while IFS='|' read -r line expected; do
  got=$(complete_line "$line")
  [ "$got" = "$expected" ] || bad "'$line<Tab>' offers '$got', expected '$expected'"
done <<'CASES'
brix-cli --po|--port
brix-cli --baud |14400 19200 2400 4800 9600
brix-cli --baud 9600 -q d|defaults diff doctor dump
brix-cli --color=n|never
brix-cli --port COM1 dump --b|--baud --binary
brix-cli provision x --a|--all
brix-cli provision x --w|--watch
brix-cli read --p|--port
brix-cli get Bau|Baudrate
brix-cli set Prefix |
CASES

[ $fail -eq 0 ] && echo "completion: $(echo $help_commands | wc -w) commands, options and values; README table: OK"
exit $fail
