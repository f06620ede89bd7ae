#!/usr/bin/env bash
# The default thread count against -j 1 where threads gain little: 5,000
# entries of 1 to 30 KB (slices of the corpus of bench/make_corpus.sh), packed
# with method 1 and stored, and the 3939-entry archive of window-sized pieces
# of bench/run_threads_bench.sh, each under `oxvex t` by default and with
# -j 1, timed in turns (hyperfine_in_turns) with one core kept busy by another
# process (`yes`, on the first CPU the run may use), then the small entries
# again on a quiet machine. Prints each default's median as a ratio to -j 1's
# in the same turns: the default is to be no slower (ratio 1.00 or less, up
# to the noise of a shared machine).
#   bash bench/run_loaded_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
bash tools/install_deps.sh cmake g++ make hyperfine python3 coreutils

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex oxvpack make_piece_archive
oxvex=$root/build-bench/oxvex
oxvpack=$root/build-bench/tools/oxvpack

if [ ! -f small5000-m1.oxv ]; then
    rm -rf small.tmp && mkdir small.tmp
    python3 - <<'PY'
import random
corpus = open("corpus.bin", "rb").read()
pick = random.Random(5000)
for index in range(5000):
    size = pick.randint(1024, 30 * 1024)
    start = pick.randrange(0, len(corpus) - size)
    open(f"small.tmp/F{index:05d}.TXT", "wb").write(corpus[start:start + size])
PY
    touch -d 2026-01-01 small.tmp/*
    for method in 0 1; do
        (cd small.tmp && "$oxvpack" -m "$method" --stamp 20260101000000 "../small5000-m$method.oxv" F*)
    done
    rm -rf small.tmp
fi
[ -f pieces.oxv ] || "$root/build-bench/bench/make_piece_archive" corpus.bin pieces.oxv
echo "5000 entries of 1-30 KB: method 1 $(stat -c %s small5000-m1.oxv) bytes, stored $(stat -c %s small5000-m0.oxv);" \
     "3939 pieces $(stat -c %s pieces.oxv); CPUs for this run: $(nproc)"

cases=(
    -n "small m1 default" "$oxvex t small5000-m1.oxv > /dev/null"
    -n "small m1 -j1" "$oxvex -j 1 t small5000-m1.oxv > /dev/null"
    -n "small stored default" "$oxvex t small5000-m0.oxv > /dev/null"
    -n "small stored -j1" "$oxvex -j 1 t small5000-m0.oxv > /dev/null"
    -n "3939 default" "$oxvex t pieces.oxv > /dev/null"
    -n "3939 -j1" "$oxvex -j 1 t pieces.oxv > /dev/null"
)
first_cpu=$(python3 -c 'import os; print(min(os.sched_getaffinity(0)))')
taskset -c "$first_cpu" yes > /dev/null &
busy=$!
trap 'kill "$busy" 2>/dev/null || true' EXIT
echo "one core busy: yes on CPU $first_cpu"
hyperfine_in_turns loaded.json "${cases[@]}"
kill "$busy"
wait "$busy" 2>/dev/null || true
trap - EXIT
echo "quiet"
hyperfine_in_turns quiet.json "${cases[@]:0:12}"

python3 - <<'PY'
import json
for label, path in (("one core busy", "loaded.json"), ("quiet", "quiet.json")):
    runs = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
    for name in ("small m1", "small stored", "3939"):
        if f"{name} default" not in runs:
            continue
        default, one = runs[f"{name} default"], runs[f"{name} -j1"]
        verdict = "no slower" if default <= one * 1.02 else "SLOWER"
        print(f"{label:14} {name:13} default {default * 1e3:7.1f} ms  -j1 {one * 1e3:7.1f} ms"
              f"  ratio {default / one:5.3f}  {verdict}")
PY
