#!/usr/bin/env bash
# Runs a list_and_extract example on examples/sample.oxv: it must test every
# entry, then extract every one to the bytes of examples/sample/, then refuse
# to replace any of them.
#
# Usage: check_list_and_extract.sh PROGRAM EXAMPLES_DIR
set -euo pipefail
program=$1
examples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_run() {  # expected status, last word of each line, program arguments...
    local status=$1 verdict=$2
    shift 2
    local actual=0
    "$program" "$@" >"$work/output" || actual=$?
    cat >"$work/expected" <<END
readme.txt              841 bytes, method 1, CRC C3FE8513: $verdict
notes\\history.txt       775 bytes, method 3, CRC F3167C7A: $verdict
stored.txt               31 bytes, method 0, CRC 60BB632C: $verdict
table.bin              2568 bytes, method 4, CRC B5DE1EEB: $verdict
END
    diff -u "$work/expected" "$work/output"
    [ "$actual" = "$status" ] || { echo "status $actual, expected $status"; exit 1; }
}

expect_run 0 OK "$examples/sample.oxv"
mkdir "$work/out"
expect_run 0 OK "$examples/sample.oxv" "$work/out"
for file in readme.txt notes/history.txt stored.txt table.bin; do
    cmp "$examples/sample/$file" "$work/out/$file"
done
expect_run 1 exists "$examples/sample.oxv" "$work/out"
