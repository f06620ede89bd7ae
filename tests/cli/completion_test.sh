#!/usr/bin/env bash
# The bash completion script: sourced, it completes oxvex, and a few command
# lines complete to the options, command letters, archives and directories
# they should.
set -uo pipefail
script=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir docs out
touch one.oxv TWO.OXV notes.txt docs/three.oxv

source "$script"
complete -p oxvex | grep -q -- '-F _oxvex oxvex' || { echo "complete -p oxvex: $(complete -p oxvex)"; exit 1; }

failures=0
# Completes the words (the last is the one being completed) and compares the
# sorted replies with the expected ones (directories without their '/', which
# readline adds).
expect() {
    local expected=$1
    shift
    COMP_WORDS=(oxvex "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _oxvex
    local got=
    [[ ${#COMPREPLY[@]} -eq 0 ]] || got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
    if [[ "$got" != "$expected" ]]; then
        echo "oxvex $*: got '$got', expected '$expected'"
        failures=$((failures + 1))
    fi
}

expect '--json ' --j
expect '--salvage ' --s
expect 'TWO.OXV docs e l one.oxv out t x ' ''
expect 'TWO.OXV docs one.oxv out ' t ''
expect 'one.oxv out ' -q -j 2 x o
expect 'TWO.OXV ' -p x T
expect 'docs/three.oxv ' t docs/
expect 'docs out ' -C ''
expect '' -i ''
expect '1 2 4 8 ' -j ''
[[ $failures -eq 0 ]]
