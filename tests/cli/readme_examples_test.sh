#!/usr/bin/env bash
# Runs the README's examples so that they cannot go stale: every line of a
# code block that starts with oxvex, oxvpack or cat (after OXVEX_OPTS=...,
# when it sets that), up to the explanation
# that follows it (two blanks or a '#'), the lines of one block in order in
# one directory, each of which must end with status 0. Lines in the notation
# of the forms ("archive[.oxv]") are not commands and are passed over. The
# directory holds what the examples name: archive.oxv (the sample), a.oxv and
# b.oxv, DIR, and the trees project and notes.
#
# Usage: readme_examples_test.sh README BUILD_DIR SAMPLE_ARCHIVE
set -uo pipefail
readme=$1
build=$(cd "$2" && pwd)
sample=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export PATH=$build:$build/tools:$PATH
unset OXVEX_OPTS  # the examples set it where they show it

fresh_directory() {
    local dir=$scratch/block$1
    mkdir -p "$dir/DIR/notes" "$dir/notes" "$dir/project/src"
    cp "$sample" "$dir/archive.oxv"
    cp "$sample" "$dir/a.oxv"
    cp "$sample" "$dir/b.oxv"
    echo "a note" >"$dir/notes/first.txt"
    echo "int main() {}" >"$dir/project/src/main.c"
    echo "$dir"
}

block=0
ran=0
failures=0
in_block=
dir=
while IFS= read -r line; do
    if [[ $line == '```'* ]]; then
        if [[ -z $in_block ]]; then
            in_block=1
            block=$((block + 1))
            dir=$(fresh_directory "$block")
        else
            in_block=
        fi
        continue
    fi
    [[ -n $in_block && $line =~ ^(OXVEX_OPTS=[^\ ]+\ )?(oxvex|oxvpack|cat)\  ]] || continue
    command=${line%%#*}
    command=$(sed -E 's/  +.*//' <<<"$command")
    [[ $command == *'['* ]] && continue
    ran=$((ran + 1))
    if ! (cd "$dir" && bash -c "$command" >"$scratch/out" 2>&1); then
        echo "README example failed: $command"
        cat "$scratch/out"
        failures=$((failures + 1))
    fi
done <"$readme"
echo "$ran examples run"
[[ $ran -ge 20 && $failures -eq 0 ]]
