#!/usr/bin/env bash
# The default thread count against the fixed counts: 5,000 entries of 1 to
# 30 KB (slices of the corpus of bench/make_corpus.sh), packed with method 1
# and stored, the 3939-entry archive of window-sized pieces and the 100
# pieces of 1 MiB packed with method 4 of bench/run_threads_bench.sh, each
# under `oxvex t` by default, with -j 1 and with -j 2, timed in turns
# (hyperfine_in_turns) with one core kept busy by another process (`yes`, on
# the first CPU the run may use), then on a quiet machine. Prints each
# default's median as a ratio to the best fixed count's in the same turns:
# the default is to be within 3% of it, quiet and busy.
# On a machine shared with other work, BENCH_REALTIME=1 (as root) runs the
# quiet part at real-time priority, so that the other work does not count.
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

[ -f pieces-m4.oxv ] || {
    echo "pieces-m4.oxv is missing: run bench/run_threads_bench.sh first" >&2
    exit 1
}
quiet_priority=""
[ "${BENCH_REALTIME:-0}" = 1 ] && quiet_priority="chrt -f 50"
archives=("small m1:small5000-m1.oxv" "small stored:small5000-m0.oxv" "3939:pieces.oxv" "100 x 1 MiB:pieces-m4.oxv")
cases_run_by() {
    local prefix=$1 named
    for named in "${archives[@]}"; do
        local name=${named%%:*} file=${named#*:}
        printf '%s\0' -n "$name default" "$prefix $oxvex t $file > /dev/null" \
            -n "$name -j1" "$prefix $oxvex -j 1 t $file > /dev/null" \
            -n "$name -j2" "$prefix $oxvex -j 2 t $file > /dev/null"
    done
}
mapfile -d '' cases < <(cases_run_by "")
mapfile -d '' quiet_cases < <(cases_run_by "$quiet_priority")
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
hyperfine_in_turns quiet.json "${quiet_cases[@]}"

python3 - <<'PY'
import json
for label, path, fixed in (("one core busy", "loaded.json", ("-j1",)), ("quiet", "quiet.json", ("-j1", "-j2"))):
    runs = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
    for name in ("small m1", "small stored", "3939", "100 x 1 MiB"):
        default = runs[f"{name} default"]
        best_name = min(fixed, key=lambda count: runs[f"{name} {count}"])
        best = runs[f"{name} {best_name}"]
        verdict = "within 3%" if default <= best * 1.03 else "SLOWER"
        print(f"{label:14} {name:13} default {default * 1e3:7.1f} ms  best {best_name} {best * 1e3:7.1f} ms"
              f"  ratio {default / best:5.3f}  {verdict}")
PY
