#!/usr/bin/env bash
# Decoding and listing benchmarks. Decoding: the ~100 MiB corpus that
# bench/make_corpus.sh builds, packed with methods 1 and 4 by our
# writer, timed under `oxvex -j 1 t` (one thread) against libdeflate-gunzip and gzip on the same
# corpus compressed with gzip -9, in one run timed in turns (hyperfine_in_turns). Listing: an archive of
# 100,000 entries. Prints output MB/s, time ratios to each peer, and peak
# memory.
#   bash bench/run_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
bash tools/install_deps.sh cmake g++ make hyperfine libdeflate-tools gzip time

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex oxvpack make_listing_archive
oxvex=$root/build-bench/oxvex
size=$(stat -c %s corpus.bin)
[ -f corpus.bin.gz ] || gzip -9 -k -c corpus.bin > corpus.bin.gz
for method in 1 4; do
    [ -f "m$method.oxv" ] || "$root/build-bench/tools/oxvpack" -9 -m "$method" --stamp 20260101000000 "m$method.oxv" corpus.bin
done
echo "corpus: $size bytes; gzip -9: $(stat -c %s corpus.bin.gz); method 1: $(stat -c %s m1.oxv); method 4: $(stat -c %s m4.oxv)"
for method in 1 4; do echo "method $method: $("$oxvex" t "m$method.oxv" | tail -c 25 | tr -d '\b' | tr '\n' ' ')"; done

hyperfine_in_turns decode.json \
    -n "oxvex t method 1" "$oxvex -j 1 t m1.oxv > /dev/null" \
    -n "oxvex t method 4" "$oxvex -j 1 t m4.oxv > /dev/null" \
    -n "libdeflate-gunzip" "libdeflate-gunzip -c corpus.bin.gz > /dev/null" \
    -n "gzip -dc" "gzip -dc corpus.bin.gz > /dev/null"

python3 - "$size" <<'PY'
import json, sys
size = int(sys.argv[1])
runs = {r["command"]: r["median"] for r in json.load(open("decode.json"))["results"]}
for name in ("oxvex t method 1", "oxvex t method 4"):
    t = runs[name]
    print(f"{name}: {size / t / 1e6:8.1f} MB/s; time ratio to libdeflate-gunzip "
          f"{t / runs['libdeflate-gunzip']:.3f}, to gzip -dc {t / runs['gzip -dc']:.3f}")
for name in ("libdeflate-gunzip", "gzip -dc"):
    print(f"{name}: {size / runs[name] / 1e6:8.1f} MB/s")
PY

peak() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident/ {print $2 " KB"}'; }
echo "peak memory: oxvex t method 1 $(peak "$oxvex" t m1.oxv), method 4 $(peak "$oxvex" t m4.oxv)," \
     "libdeflate-gunzip $(peak libdeflate-gunzip -c corpus.bin.gz)"

[ -f many.oxv ] || "$root/build-bench/bench/make_listing_archive" many.oxv 100000
hyperfine -N --warmup 1 --runs "${BENCH_RUNS:-10}" -n "oxvex l, 100000 entries" "$oxvex l many.oxv"
echo "peak memory: oxvex l $(peak "$oxvex" l many.oxv)"
