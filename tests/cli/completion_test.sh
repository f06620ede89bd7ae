#!/usr/bin/env bash
# The bash completion script: sourced, it completes oxvex, every option that
# oxvex --help names is offered, and a few command lines complete to the
# options, values, command letters, archives and directories they should.
set -uo pipefail
script=$1
oxvex=$(realpath "$2")
unset OXVEX_OPTS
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
expect '--names= ' --na
expect '--names=cp437 ' --names=c
expect '' --max-size ''
expect 'one.oxv out ' --max-size 10M x o

# Every option of the help text, completed from its first two characters.
options=$("$oxvex" --help | grep -oE '^ +(-[A-Za-z]|--[a-z-]+=?)(, --[a-z]+)?' | tr -d ' ,' | sed 's/--help$//')
[[ -n $options ]] || { echo "no options found in oxvex --help"; failures=$((failures + 1)); }
for option in $options --help; do
    COMP_WORDS=(oxvex "${option:0:2}")
    COMP_CWORD=1
    COMPREPLY=()
    _oxvex
    [[ " ${COMPREPLY[*]} " == *" $option "* ]] ||
        { echo "the completion does not offer $option"; failures=$((failures + 1)); }
done
[[ $failures -eq 0 ]]
