#!/usr/bin/env bash
# The salvage scan over bytes that hold no header: 1 GiB of random bytes with
# a small archive at its end, `oxvex --salvage -q t` beside
# `cat FILE > /dev/null` in the same turns (the file stays in the page cache
# for both). Prints each median and the scan's rate in GB/s.
#   bash bench/run_salvage_bench.sh [WORK_DIR]     (default /tmp/oxv-bench-salvage)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work_dir=${1:-/tmp/oxv-bench-salvage}
bash tools/install_deps.sh cmake g++ make hyperfine

source bench/bench_setup.sh
cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DOXVEX_TESTS=OFF -DOXVEX_BENCH=ON >/dev/null
cmake --build "$root/build-bench" -j"$(nproc)" --target oxvex make_listing_archive >/dev/null
oxvex=$root/build-bench/oxvex
mkdir -p "$work_dir"
cd "$work_dir"
if [ ! -f junk-then-archive.oxv ]; then
    "$root/build-bench/bench/make_listing_archive" small.oxv 16
    head -c $((1 << 30)) /dev/urandom > junk-then-archive.oxv
    cat small.oxv >> junk-then-archive.oxv
fi
# The archive behind the junk is found and tested: the run fails only for the
# junk passed over.
{ "$oxvex" --salvage -q t junk-then-archive.oxv || true; } | tail -n 4

hyperfine_in_turns salvage.json \
    -n "oxvex --salvage t" "$oxvex --salvage -q t junk-then-archive.oxv > /dev/null || true" \
    -n "cat" "cat junk-then-archive.oxv > /dev/null"

python3 - salvage.json "$(stat -c %s junk-then-archive.oxv)" <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
size = int(sys.argv[2])
for name, seconds in results.items():
    print(f"{name:20s} {seconds:7.3f} s  {size / seconds / 1e9:6.2f} GB/s")
PY
