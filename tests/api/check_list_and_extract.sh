#!/usr/bin/env bash
# Runs a list_and_extract example on examples/sample.oxv: it must test every
# entry, then extract every one to the bytes of examples/sample/, then refuse
# to replace any of them. Then on an archive of refused entries, which it must
# report each with the method, version or file type refused. Then with -s
# (salvage) on a copy cut short, whose end it must tell as a region, and on
# two copies joined, whose second it must walk too.
#
# Usage: check_list_and_extract.sh PROGRAM EXAMPLES_DIR WRITE_REFUSED_ARCHIVE
set -euo pipefail
program=$1
examples=$2
write_refused_archive=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

expect_output() {  # expected status, program arguments...; the output expected in $work/expected
    local status=$1
    shift
    local actual=0
    "$program" "$@" >"$work/output" || actual=$?
    diff -u "$work/expected" "$work/output"
    [ "$actual" = "$status" ] || { echo "status $actual, expected $status"; exit 1; }
}

expect_run() {  # expected status, the text behind each line's colon, program arguments...
    local status=$1 verdict=$2
    shift 2
    cat >"$work/expected" <<END
readme.txt              841 bytes, method 1, CRC C3FE8513: $verdict
notes\\history.txt       775 bytes, method 3, CRC F3167C7A: $verdict
stored.txt               31 bytes, method 0, CRC 60BB632C: $verdict
table.bin              2568 bytes, method 4, CRC B5DE1EEB: $verdict
END
    expect_output "$status" "$@"
}

expect_run 0 OK "$examples/sample.oxv"
mkdir "$work/out"
expect_run 0 OK "$examples/sample.oxv" "$work/out"
for file in readme.txt notes/history.txt stored.txt table.bin; do
    cmp "$examples/sample/$file" "$work/out/$file"
done
expect_run 1 "Output exists" "$examples/sample.oxv" "$work/out"

"$write_refused_archive" "$work/refused.oxv"
cat >"$work/expected" <<'END'
method5.bin              11 bytes, method 5, CRC 5BE4C1A3: Unsupported method: 5
version9.bin             12 bytes, method 0, CRC B18F1767: Unsupported version: 9
type7.bin                15 bytes, method 0, CRC B61EE80C: Unsupported file type: 7
plain.txt                 5 bytes, method 0, CRC 192062CF: OK
END
expect_output 1 "$work/refused.oxv"
mkdir "$work/refused"
expect_output 1 "$work/refused.oxv" "$work/refused"
[ "$(ls "$work/refused")" = plain.txt ] || { echo "refused entries were written"; exit 1; }

# Cut within stored.txt's header: without -s the walk ends at the cut, with
# it the cut is a region passed over.
head -c 980 "$examples/sample.oxv" >"$work/cut.oxv"
cat >"$work/expected" <<'END'
readme.txt              841 bytes, method 1, CRC C3FE8513: OK
notes\history.txt       775 bytes, method 3, CRC F3167C7A: OK
Can't read file or unexpected end of file
END
expect_output 1 "$work/cut.oxv"
sed -i '$s/.*/18 bytes skipped at offset 962: &/' "$work/expected"
expect_output 1 -s "$work/cut.oxv"

cat "$examples/sample.oxv" "$examples/sample.oxv" >"$work/joined.oxv"
cat >"$work/entries" <<'END'
readme.txt              841 bytes, method 1, CRC C3FE8513: OK
notes\history.txt       775 bytes, method 3, CRC F3167C7A: OK
stored.txt               31 bytes, method 0, CRC 60BB632C: OK
table.bin              2568 bytes, method 4, CRC B5DE1EEB: OK
END
{ cat "$work/entries"; echo "Further archive at offset 2134"; cat "$work/entries"; } >"$work/expected"
expect_output 0 -s "$work/joined.oxv"
