#!/usr/bin/env bash
# The salvage scan over bytes that hold no header, with a small archive at
# their end, `oxvex --salvage -q t` beside `cat FILE > /dev/null` in the same
# turns (each file stays in the page cache for both):
#   random   1 GiB of random bytes: the ordinary damaged stretch, where a
#            candidate is rare;
#   flood    32 MiB in which every four bytes the marker and the largest
#            basic size make a candidate (make_marker_flood).
# Prints each median and rate in MB/s, and the scan's time against cat's. With
# OXVEX_BASELINE set to another oxvex (an older build), that one is timed in
# the same turns on both files too, and the rates are given as ratios to it.
#   bash bench/run_salvage_bench.sh [WORK_DIR]     (default /tmp/oxv-bench-salvage)
# BENCH_RUNS sets the turns (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work_dir=${1:-/tmp/oxv-bench-salvage}
baseline=${OXVEX_BASELINE:-}
bash tools/install_deps.sh cmake g++ make hyperfine python3

source bench/bench_setup.sh
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DOXVEX_TESTS=OFF -DOXVEX_BENCH=ON >/dev/null
cmake --build "$root/build-bench" -j"$(nproc)" --target oxvex make_listing_archive make_marker_flood >/dev/null
oxvex=$root/build-bench/oxvex
mkdir -p "$work_dir"
cd "$work_dir"
[ -f small.oxv ] || "$root/build-bench/bench/make_listing_archive" small.oxv 16
if [ ! -f junk-then-archive.oxv ]; then
    head -c $((1 << 30)) /dev/urandom > junk-then-archive.oxv
    cat small.oxv >> junk-then-archive.oxv
fi
if [ ! -f flood-then-archive.oxv ]; then
    "$root/build-bench/bench/make_marker_flood" flood-then-archive.oxv 32
    cat small.oxv >> flood-then-archive.oxv
fi
# The archive behind each stretch is found and tested: the run fails only for
# the stretch passed over.
for file in junk-then-archive.oxv flood-then-archive.oxv; do
    { "$oxvex" --salvage -q t "$file" || true; } | tail -n 4
done

commands=()
for fixture in random:junk-then-archive.oxv flood:flood-then-archive.oxv; do
    name=${fixture%%:*} file=${fixture#*:}
    commands+=(-n "$name oxvex" "$oxvex --salvage -q t $file > /dev/null || true")
    [ -z "$baseline" ] || commands+=(-n "$name baseline" "$baseline --salvage -q t $file > /dev/null || true")
    commands+=(-n "$name cat" "cat $file > /dev/null")
done
hyperfine_in_turns salvage.json "${commands[@]}"

python3 - salvage.json "$(stat -c %s junk-then-archive.oxv)" "$(stat -c %s flood-then-archive.oxv)" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
sizes = {"random": int(sys.argv[2]), "flood": int(sys.argv[3])}
for fixture, size in sizes.items():
    cat = results[f"{fixture} cat"]["median"]
    for who in ("oxvex", "baseline", "cat"):
        run = results.get(f"{fixture} {who}")
        if run is None:
            continue
        cpu = run["user"] + run["system"]
        print(f"{fixture:7s} {who:9s} {run['median']:8.3f} s  {size / run['median'] / 1e6:8.1f} MB/s"
              f"  (cpu {size / cpu / 1e6:8.1f} MB/s)  time ratio to cat {run['median'] / cat:7.2f}")
    if f"{fixture} baseline" in results:
        ours, before = results[f"{fixture} oxvex"], results[f"{fixture} baseline"]
        print(f"{fixture:7s} rate against the baseline: {before['median'] / ours['median']:.2f} x"
              f" (cpu {(before['user'] + before['system']) / (ours['user'] + ours['system']):.2f} x)")
PY
