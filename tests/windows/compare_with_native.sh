#!/usr/bin/env bash
# Runs the Windows program under wine beside the native one over the
# generated archives and their damaged mutants (make_cases.cpp) and the
# sample, and compares: standard output, standard error and exit status of
# every listing and test, and every extracted file's path and bytes. Then
# extracts each hostile name with the Windows program and counts the files
# written outside the extraction directory, into a table.
#
#   bash tests/windows/compare_with_native.sh NATIVE_BUILD WINDOWS_BUILD WORKDIR
#
# Exits 1 when anything differs or a hostile name wrote outside; prints
# "N passed, N failed" for the comparisons.
set -uo pipefail
native_build=$(realpath "$1")
windows_build=$(realpath "$2")
work=$3
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
native=$native_build/oxvex
windows=$windows_build/oxvex.exe
export WINEDEBUG=-all
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
"$native_build/tests/make_windows_cases" "$work"
cp "$source_dir/examples/sample.oxv" "$work/cases/"

passed=0
failed=0
differs() {  # what, then the two files
    echo "DIFFERS: $1"
    diff "$2" "$3" | head -8
    failed=$((failed + 1))
}

# One run of each program from the archive's directory: out, err and status.
run_both() {  # directory, result stem, arguments...
    local directory=$1 stem=$2
    shift 2
    (cd "$directory" && "$native" "$@" >"$stem.native.out" 2>"$stem.native.err"; echo $? >"$stem.native.status")
    (cd "$directory" && wine "$windows" "$@" >"$stem.windows.out" 2>"$stem.windows.err"
     echo $? >"$stem.windows.status")
}

compare_run() {  # stem, description
    local stem=$1 part same=1
    for part in out err status; do
        if ! cmp -s "$stem.native.$part" "$stem.windows.$part"; then
            differs "$2 ($part)" "$stem.native.$part" "$stem.windows.$part"
            same=0
        fi
    done
    [ $same -eq 0 ] || passed=$((passed + 1))
}

# Every file below the directory with its bytes' hash, by path.
tree_of() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }

results=$work/results
mkdir -p "$results"
for archive in "$work"/cases/*.oxv "$work"/mutants/*.oxv; do
    directory=$(dirname "$archive")
    name=$(basename "$archive")
    for command in "l" "-v l" "t" "--json t" "--salvage t" "-j 1 t" "--json l"; do
        stem=$results/${name%.oxv}.$(echo "$command" | tr -c 'a-z0-9\n' _)
        # shellcheck disable=SC2086
        run_both "$directory" "$stem" $command "$name"
        compare_run "$stem" "$name: oxvex $command"
    done
    for command in "x -p" "--salvage --keep-partial x -p"; do
        stem=$results/${name%.oxv}.$(echo "$command" | tr -c 'a-z0-9\n' _)
        rm -rf "$stem.n" "$stem.w"
        mkdir -p "$stem.n" "$stem.w"
        # shellcheck disable=SC2086
        (cd "$directory" && "$native" -q -C "$stem.n" $command "$name" >/dev/null 2>&1)
        # shellcheck disable=SC2086
        (cd "$directory" && wine "$windows" -q -C "$stem.w" $command "$name" >/dev/null 2>&1)
        tree_of "$stem.n" >"$stem.native.tree"
        tree_of "$stem.w" >"$stem.windows.tree"
        if cmp -s "$stem.native.tree" "$stem.windows.tree"; then
            passed=$((passed + 1))
        else
            differs "$name: oxvex $command (extracted files)" "$stem.native.tree" "$stem.windows.tree"
        fi
    done
done

# Each hostile name, extracted by the Windows program into in/, beside a
# directory target/ and with in/link a host's link to it, which wine shows
# as a reparse point: what it says, and how many files appeared outside in/.
echo
echo "| stored name | Windows program's line | files written outside |"
echo "| --- | --- | --- |"
number=0
while IFS= read -r stored; do
    place=$work/hostile/run$number
    mkdir -p "$place/in" "$place/target"
    ln -s ../target "$place/in/link"
    line=$(cd "$place" && wine "$windows" -q x -p -C in "../h$number.oxv" 2>&1 | head -1 | tr -d '\r')
    outside=$(cd "$place" && find . -path ./in -prune -o -type f -print | wc -l)
    shown() { printf '%s' "$1" | sed 's/|/\\|/g; s/\t/\\t/g'; }
    printf '| `%s` | %s | %d |\n' "$(shown "$stored")" "$(shown "$line")" "$outside"
    if [ "$outside" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    number=$((number + 1))
done <"$work/hostile/names.txt"

# A run ended inside an entry leaves nothing of it: the archive comes
# through a pipe that stalls a third of the way in, and once the entry's
# hidden file exists the process gets SIGINT (which wine hands to the
# console's handler) or SIGKILL (no handler runs; the file's delete mark
# still takes it away).
echo
archive=$work/cases/large.oxv
size=$(stat -c %s "$archive")
for signal in INT KILL; do
    place=$work/interrupted-$signal
    mkdir -p "$place/out"
    mkfifo "$place/pipe"
    wine "$windows" -q x -p -C "$place/out" - <"$place/pipe" >/dev/null 2>&1 &
    exec 3>"$place/pipe"
    head -c $((size / 3)) "$archive" >&3
    hidden=
    for _ in $(seq 100); do
        hidden=$(find "$place/out" -name '.oxvex-*' | head -1)
        [ -z "$hidden" ] || break
        sleep 0.1
    done
    program=$(pgrep -f "$windows -q x -p -C $place/out" | head -1)
    [ -z "$program" ] || kill -"$signal" "$program"
    exec 3>&-
    wait
    left=$(find "$place/out" -name '.oxvex-*' | wc -l)
    echo "SIG$signal while writing ${hidden:+$(basename "$hidden")}: $left hidden file(s) left"
    if [ -n "$hidden" ] && [ "$left" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
