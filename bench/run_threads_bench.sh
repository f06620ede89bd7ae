#!/usr/bin/env bash
# Several entries at once: the corpus of bench/make_corpus.sh cut into 100
# files of 1 MiB, packed with methods 1 and 4, and the 3939-entry archive of
# window-sized pieces. `oxvex t` with -j 1 and -j 2
# against `libdeflate-gunzip -t` on the corpus compressed with gzip -9, and
# `oxvex x` of the method-4 archive into an empty directory against
# `libdeflate-gunzip -c pieces.tar.gz | tar x` of the same 100 files, all in
# one run, timed in turns (hyperfine_in_turns). Prints time ratios to the peer (targets: 0.6 for t, 0.5
# for x) and peak memory.
#   bash bench/run_threads_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
bash tools/install_deps.sh cmake g++ make hyperfine libdeflate-tools gzip tar time bc

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex oxvpack make_piece_archive
oxvex=$root/build-bench/oxvex
[ -f corpus.bin.gz ] || gzip -9 -k -c corpus.bin > corpus.bin.gz
if [ ! -f pieces.tar.gz ]; then
    rm -rf pieces.tmp && mkdir pieces.tmp
    (cd pieces.tmp && split -b 1048576 -d -a 3 ../corpus.bin P && touch -d 2026-01-01 P*)
    tar -C pieces.tmp -cf - . | gzip -9 > pieces.tar.gz.tmp
    for method in 1 4; do
        (cd pieces.tmp && "$root/build-bench/tools/oxvpack" -m "$method" --stamp 20260101000000 \
            "../pieces-m$method.oxv" P*)
    done
    rm -rf pieces.tmp
    mv pieces.tar.gz.tmp pieces.tar.gz
fi
# The 3939 window-sized single-block entries of bench/run_slow_inputs.sh.
[ -f pieces.oxv ] || "$root/build-bench/bench/make_piece_archive" corpus.bin pieces.oxv
echo "100 pieces of 1 MiB: method 1 $(stat -c %s pieces-m1.oxv), method 4 $(stat -c %s pieces-m4.oxv)," \
     "tar.gz $(stat -c %s pieces.tar.gz); corpus gzip -9 $(stat -c %s corpus.bin.gz)"

# Two threads gain only where a second core is free: two peer runs at once
# against one alone tell how many cores this run had (2.0 when both).
seconds() { local start=$(date +%s.%N); "$@"; echo "$(date +%s.%N) - $start" | bc; }
one=$(seconds libdeflate-gunzip -t corpus.bin.gz)
two=$(seconds bash -c 'libdeflate-gunzip -t corpus.bin.gz & libdeflate-gunzip -t corpus.bin.gz; wait')
echo "cores free for this run: $(echo "scale=2; 2 * $one / $two" | bc)"
# Each CPU alone: a core the host gives less of (its other guests, its
# clock) shows as a slower peer there, and slows whichever thread runs on it.
per_cpu=""
for cpu in $(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))'); do
    middle=$(for run in 1 2 3; do seconds taskset -c "$cpu" libdeflate-gunzip -t corpus.bin.gz; done | sort -n | sed -n 2p)
    per_cpu+=" cpu $cpu $(printf '%.3f' "$middle") s,"
done
echo "the peer alone on each CPU (median of 3):${per_cpu%,}"

out=$corpus_dir/extracted
empty="rm -rf $out && mkdir $out"
hyperfine_in_turns threads.json --prepare "$empty" \
    -n "t m1 -j1" "$oxvex -j 1 t pieces-m1.oxv > /dev/null" \
    -n "t m1 -j2" "$oxvex -j 2 t pieces-m1.oxv > /dev/null" \
    -n "t m4 -j1" "$oxvex -j 1 t pieces-m4.oxv > /dev/null" \
    -n "t m4 -j2" "$oxvex -j 2 t pieces-m4.oxv > /dev/null" \
    -n "t 3939 -j1" "$oxvex -j 1 t pieces.oxv > /dev/null" \
    -n "t 3939 -j2" "$oxvex -j 2 t pieces.oxv > /dev/null" \
    -n "libdeflate-gunzip -t" "libdeflate-gunzip -t corpus.bin.gz" \
    -n "x m4 -j1" "$oxvex -j 1 -C $out x pieces-m4.oxv > /dev/null" \
    -n "x m4 -j2" "$oxvex -j 2 -C $out x pieces-m4.oxv > /dev/null" \
    -n "libdeflate-gunzip | tar x" "libdeflate-gunzip -c pieces.tar.gz | tar -C $out -xf -"
rm -rf "$out"

python3 - <<'PY'
import json
runs = {r["command"]: r["median"] for r in json.load(open("threads.json"))["results"]}
def row(label, one, two, peer, target):
    a, b = runs[one] / runs[peer], runs[two] / runs[peer]
    print(f"{label:8} -j1 {runs[one]:6.3f} s ratio {a:5.3f} | -j2 {runs[two]:6.3f} s ratio {b:5.3f}"
          f" | peer {runs[peer]:6.3f} s | target {target}: {'met' if b <= target else 'not met'}")
row("t m1", "t m1 -j1", "t m1 -j2", "libdeflate-gunzip -t", 0.6)
row("t m4", "t m4 -j1", "t m4 -j2", "libdeflate-gunzip -t", 0.6)
row("t 3939", "t 3939 -j1", "t 3939 -j2", "libdeflate-gunzip -t", 0.6)
row("x m4", "x m4 -j1", "x m4 -j2", "libdeflate-gunzip | tar x", 0.5)
PY

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2 " KB"}'; }
mkdir -p "$out"
echo "peak memory: t m1 -j1 $(peak "$oxvex" -j 1 t pieces-m1.oxv), -j2 $(peak "$oxvex" -j 2 t pieces-m1.oxv);" \
     "t m4 -j1 $(peak "$oxvex" -j 1 t pieces-m4.oxv), -j2 $(peak "$oxvex" -j 2 t pieces-m4.oxv);" \
     "x m4 -j2 $(peak "$oxvex" -j 2 -C "$out" x pieces-m4.oxv); libdeflate-gunzip -t $(peak libdeflate-gunzip -t corpus.bin.gz)"
rm -rf "$out"
