#!/usr/bin/env bash
# Regenerates examples/sample.oxv from the files in examples/sample/ with
# oxvpack. The stamp is fixed, so the archive is the same on every machine.
#
# Usage: bash examples/make_sample.sh [OXVPACK]
#        (OXVPACK defaults to build/tools/oxvpack of this checkout)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
oxvpack=${1:-$here/../build/tools/oxvpack}
oxvpack=$(cd "$(dirname "$oxvpack")" && pwd)/$(basename "$oxvpack")
cd "$here/sample"
# Entries: readme.txt (text, method 1), notes/history.txt (text, method 3),
# stored.txt (text, stored), table.bin (binary, method 4). -f replaces the
# archive of the last run.
"$oxvpack" -f --stamp 20240315093000 ../sample.oxv \
    -t -9 -m 1 readme.txt \
    -5 -m 3 notes/history.txt \
    -m 0 stored.txt \
    -9 -b -m 4 table.bin
