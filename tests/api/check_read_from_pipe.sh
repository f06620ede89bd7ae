#!/usr/bin/env bash
# Feeds examples/sample.oxv to the read_from_pipe example through a pipe:
# whole, it must pull every entry to its size and an OK verdict; cut short,
# it must report the entries before the cut and then the error, and fail.
#
# Usage: check_read_from_pipe.sh PROGRAM EXAMPLES_DIR
set -euo pipefail
program=$1
sample=$2/sample.oxv
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat "$sample" | "$program" >"$work/output"
cat >"$work/expected" <<'END'
readme.txt              841 bytes: OK
notes\history.txt       775 bytes: OK
stored.txt               31 bytes: OK
table.bin              2568 bytes: OK
END
diff -u "$work/expected" "$work/output"

# Cut within stored.txt's header: the two entries before it, then the error.
status=0
head -c 980 "$sample" | "$program" >"$work/output" || status=$?
cat >"$work/expected" <<'END'
readme.txt              841 bytes: OK
notes\history.txt       775 bytes: OK
Can't read file or unexpected end of file
END
diff -u "$work/expected" "$work/output"
[ "$status" = 1 ] || { echo "status $status for a cut archive, expected 1"; exit 1; }
echo "read_from_pipe reads whole and cut archives from a pipe"
