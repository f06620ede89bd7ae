#!/usr/bin/env bash
# Runs the Windows program under wine beside the native one over the
# generated archives and their damaged mutants (make_cases.cpp) and the
# sample, and compares: standard output, standard error and exit status of
# every listing and test, by name and through a pipe, and every extracted
# file's path and bytes. Then extracts each hostile name with the Windows
# program and counts the files written outside the extraction directory,
# into a table. Archives are compared two at a time.
#
#   bash tests/windows/compare_with_native.sh NATIVE_BUILD WINDOWS_BUILD WORKDIR [MUTANTS]
#
# MUTANTS: how many of each archive's 8 mutants are compared (default all).
# Exits 1 when anything differs or a hostile name wrote outside; prints
# "N passed, N failed" for the comparisons.
set -uo pipefail
native_build=$(realpath "$1")
windows_build=$(realpath "$2")
work=$3
mutants=${4:-8}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
export native=$native_build/oxvex
export windows=$windows_build/oxvex.exe
native_packer=$native_build/tools/oxvpack
windows_packer=$windows_build/tools/oxvpack.exe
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
}

# One run of each program from the archive's directory: out, err and status.
# With the archive "-", each reads it from a pipe.
run_both() {  # directory, result stem, piped archive or "", arguments...
    local directory=$1 stem=$2 piped=$3
    shift 3
    (cd "$directory" && cat "$piped" 2>/dev/null | "$native" "$@" >"$stem.native.out" 2>"$stem.native.err"
     echo $? >"$stem.native.status")
    (cd "$directory" && cat "$piped" 2>/dev/null | wine "$windows" "$@" >"$stem.windows.out" 2>"$stem.windows.err"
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
    [ $same -eq 0 ] || echo "PASSED: $2"
}

# Every file below the directory with its bytes' hash, by path.
tree_of() { (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum); }

# Passes when the two files have the same bytes.
same_bytes() {  # what, then the two files
    if cmp -s "$2" "$3"; then
        passed=$((passed + 1))
    else
        echo "DIFFERS: $1"
        cmp "$2" "$3" | head -2
        failed=$((failed + 1))
    fi
}

# Every comparison of one archive, each result a line PASSED or DIFFERS.
compare_archive() {  # archive, results directory
    local archive=$1 results=$2 directory name command stem
    directory=$(dirname "$archive")
    name=$(basename "$archive")
    for command in "l" "-v l" "t" "--json t" "--salvage t" "-j 1 t" "--json l"; do
        stem=$results/${name%.oxv}.$(echo "$command" | tr -c 'a-z0-9\n' _)
        # shellcheck disable=SC2086
        run_both "$directory" "$stem" "" $command "$name"
        compare_run "$stem" "$name: oxvex $command"
    done
    for command in "t" "--json l"; do
        stem=$results/${name%.oxv}.piped.$(echo "$command" | tr -c 'a-z0-9\n' _)
        # shellcheck disable=SC2086
        run_both "$directory" "$stem" "$name" $command -
        compare_run "$stem" "$name through a pipe: oxvex $command -"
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
            echo "PASSED: $name: oxvex $command (extracted files)"
        else
            differs "$name: oxvex $command (extracted files)" "$stem.native.tree" "$stem.windows.tree"
        fi
    done
}
export -f run_both compare_run differs tree_of compare_archive

results=$work/results
mkdir -p "$results"
archives=("$work"/cases/*.oxv)
for ((mutant = 0; mutant < mutants; ++mutant)); do archives+=("$work"/mutants/*-"$mutant".oxv); done
printf '%s\0' "${archives[@]}" | xargs -0 -P2 -I{} bash -c 'compare_archive "$1" "$2" >"$1.log"' _ {} "$results"
cat "${archives[@]/%/.log}" | grep -v '^PASSED: '
passed=$(cat "${archives[@]/%/.log}" | grep -c '^PASSED: ')
failed=$(cat "${archives[@]/%/.log}" | grep -c '^DIFFERS: ')
echo "${#archives[@]} archives compared"

# The packers: the Windows one packs a tree (nested directories, names
# beyond ASCII, an empty file, a read-only one, and a host's link to a
# directory, which is passed over) to the same bytes as the native one, to a
# file and through standard output; each program extracts the Windows
# archive to the tree's own bytes.
echo
tree=$work/packed
mkdir -p "$tree/src/dir/sub" "$tree/w" "$tree/n"
printf 'line\r\nline\n' >"$tree/src/a.txt"
head -c 200000 "$native" >"$tree/src/dir/program.bin"
printf 'caf\xc3\xa9' >"$tree/src/dir/sub/caf$(printf '\xc3\xa9').txt"
: >"$tree/src/dir/empty"
chmod a-w "$tree/src/a.txt"
ln -s sub "$tree/src/dir/link"
for method in 1 4; do
    (cd "$tree" && "$native_packer" --stamp 20240102030405 -m $method "n/m$method.oxv" src 2>"n/m$method.err")
    (cd "$tree" && wine "$windows_packer" --stamp 20240102030405 -m $method "w/m$method.oxv" src 2>"w/m$method.err")
    same_bytes "oxvpack -m $method: the archive" "$tree/n/m$method.oxv" "$tree/w/m$method.oxv"
    same_bytes "oxvpack -m $method: its warnings" "$tree/n/m$method.err" "$tree/w/m$method.err"
done
# Without --stamp each entry takes its file's modification time, and the
# archive the time of the run, which the listing leaves out.
(cd "$tree" && "$native_packer" n/dated.oxv src 2>/dev/null && "$native" -v l n/dated.oxv | tail -n +2 >n/dated.txt)
(cd "$tree" && wine "$windows_packer" w/dated.oxv src 2>/dev/null && "$native" -v l w/dated.oxv | tail -n +2 >w/dated.txt)
same_bytes "oxvpack's entries dated by their files" "$tree/n/dated.txt" "$tree/w/dated.txt"
(cd "$tree" && "$native_packer" --stamp 20240102030405 - src >n/piped.oxv 2>/dev/null)
(cd "$tree" && wine "$windows_packer" --stamp 20240102030405 - src >w/piped.oxv 2>/dev/null)
same_bytes "oxvpack to standard output" "$tree/n/piped.oxv" "$tree/w/piped.oxv"
(cd "$tree/src" && find . -type f ! -name link -print0 | sort -z | xargs -0r sha256sum) >"$tree/expected.tree"
for program in native windows; do
    mkdir -p "$tree/x-$program"
    if [ $program = native ]; then
        (cd "$tree" && "$native" -q -C "x-$program" x -p w/m4.oxv >/dev/null 2>&1)
    else
        (cd "$tree" && wine "$windows" -q -C "x-$program" x -p w/m4.oxv >/dev/null 2>&1)
    fi
    tree_of "$tree/x-$program/src" >"$tree/x-$program.tree"
    same_bytes "the Windows archive extracted by the $program oxvex" "$tree/expected.tree" "$tree/x-$program.tree"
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
    wait 2>/dev/null  # a killed program is the point here, not news
    left=$(find "$place/out" -name '.oxvex-*' | wc -l)
    echo "SIG$signal while writing ${hidden:+$(basename "$hidden")}: $left hidden file(s) left"
    if [ -n "$hidden" ] && [ "$left" -eq 0 ]; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done

echo
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
