#!/usr/bin/env bash
# The pull reader against the push path: every entry of the benchmark
# archives read through archive::read with a 64 KiB buffer, against the same
# entries tested (decoded into the CRC), on one thread, both through the
# library (bench/pull_read.cpp), with `oxvex -j 1 t` and the peer
# `libdeflate-gunzip -t` of the corpus in the same turns. Prints each time's
# ratio to the push path and to the peer.
#   bash bench/run_pull_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
bash tools/install_deps.sh cmake g++ make hyperfine libdeflate-tools gzip bc

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex oxvpack make_piece_archive pull_read
oxvex=$root/build-bench/oxvex
pull_read=$root/build-bench/bench/pull_read
[ -f corpus.bin.gz ] || gzip -9 -k -c corpus.bin > corpus.bin.gz
for method in 1 4; do
    [ -f "corpus-m$method.oxv" ] ||
        "$root/build-bench/tools/oxvpack" -m "$method" --stamp 20260101000000 "corpus-m$method.oxv" corpus.bin
done
[ -f pieces.oxv ] || "$root/build-bench/bench/make_piece_archive" corpus.bin pieces.oxv

hyperfine_in_turns pull.json \
    -n "push m1" "$pull_read push corpus-m1.oxv" \
    -n "pull m1" "$pull_read pull corpus-m1.oxv" \
    -n "push m4" "$pull_read push corpus-m4.oxv" \
    -n "pull m4" "$pull_read pull corpus-m4.oxv" \
    -n "push 3939" "$pull_read push pieces.oxv" \
    -n "pull 3939" "$pull_read pull pieces.oxv" \
    -n "oxvex t m1" "$oxvex -j 1 t corpus-m1.oxv > /dev/null" \
    -n "peer" "libdeflate-gunzip -t corpus.bin.gz"

python3 - pull.json <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
peer = results["peer"]
for archive in ("m1", "m4", "3939"):
    push, pull = results[f"push {archive}"], results[f"pull {archive}"]
    print(f"{archive:5} pull / push {pull / push:.3f}   push / peer {push / peer:.3f}   pull / peer {pull / peer:.3f}")
print(f"oxvex -j 1 t m1 / peer {results['oxvex t m1'] / peer:.3f}")
PY
