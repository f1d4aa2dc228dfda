#!/usr/bin/env bash
# Installs the build into a scratch prefix and completes glimm's command line there as an
# interactive bash does: bash-completion finds the script where it was installed, loads it
# the first time glimm is completed, and the completions are what readline would offer.
#
#   completion_test.sh BUILD
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
    echo "completion: $*" >&2
    exit 1
}

# bash-completion looks in XDG_DATA_DIRS/bash-completion/completions, as it does under
# /usr and /usr/local.
export XDG_DATA_DIRS=$prefix/share
export BASH_COMPLETION_USER_DIR=$scratch/none
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# It answers 124, "loaded, complete again", as readline expects.
_completion_loader glimm || true
loaded=$(complete -p glimm 2>/dev/null) || fail "bash-completion did not load a completion for glimm"
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$loaded")
[ -n "$function" ] || fail "no completion function in: $loaded"

# What completing LINE (the cursor at its end) offers, one word a line, sorted.
offers() {
    local line=$1
    COMP_LINE=$line
    COMP_POINT=${#line}
    # Split as readline does, '=' a word of its own.
    COMP_WORDS=()
    local word
    read -r -a COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *' ' ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    "$function" glimm "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | sort
}

expect() {
    local line=$1 wanted=$2
    local got
    got=$(offers "$line" | paste -sd ' ')
    [ "$got" = "$wanted" ] || fail "'$line' offers '$got', not '$wanted'"
}

cd "$scratch"
mkdir music
touch message.txt memo.txt
expect 'glimm --st' '--start --step'
expect 'glimm --di' '--direction'
expect 'glimm --direction ' 'auto ltr rtl'
expect 'glimm --direction r' 'rtl'
expect 'glimm --direction=l' 'ltr'
expect 'glimm --step ' '1 2'
expect 'glimm --file me' 'memo.txt message.txt'
expect 'glimm --render mu' 'music'
expect 'glimm --interval ' ''
# After -- every word is text, whatever it looks like.
expect 'glimm -- --st' ''
echo "completion: options, their values and file names, loaded by bash-completion"
