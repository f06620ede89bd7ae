#!/usr/bin/env bash
# Packing speed and size: oxvpack at its default level and at -9 against
# gzip -6 and gzip -9, on the ~100 MiB corpus that bench/make_corpus.sh
# builds, timed in turns (hyperfine_in_turns). Prints each one's median time, input
# MB/s and output size, and the time and size ratios to gzip -6.
#   bash bench/pack_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
#   PACK_RUNS sets the runs per command, one a turn (default 3).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
bash tools/install_deps.sh cmake g++ make hyperfine gzip

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex oxvpack
oxvpack=$root/build-bench/tools/oxvpack
oxvex=$root/build-bench/oxvex
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
size=$(stat -c %s corpus.bin)

BENCH_RUNS=${PACK_RUNS:-3} hyperfine_in_turns "$out/pack.json" \
    -n "oxvpack (default)" "$oxvpack -f $out/default.oxv corpus.bin" \
    -n "oxvpack -9" "$oxvpack -f -9 $out/9.oxv corpus.bin" \
    -n "gzip -6" "gzip -6 -c corpus.bin > $out/6.gz" \
    -n "gzip -9" "gzip -9 -c corpus.bin > $out/9.gz"

# The archives must test clean.
for archive in default 9; do
    "$oxvex" t "$out/$archive.oxv" > "$out/test.txt" || { echo "oxvex t failed on $archive.oxv" >&2; exit 1; }
done

python3 - "$size" "$out" <<'PY'
import json, os, sys
size, out = int(sys.argv[1]), sys.argv[2]
files = {"oxvpack (default)": "default.oxv", "oxvpack -9": "9.oxv", "gzip -6": "6.gz", "gzip -9": "9.gz"}
runs = {r["command"]: r["median"] for r in json.load(open(os.path.join(out, "pack.json")))["results"]}
sizes = {name: os.path.getsize(os.path.join(out, f)) for name, f in files.items()}
print(f"corpus: {size} bytes")
for name in files:
    print(f"{name:18} {runs[name]:7.2f} s {size / runs[name] / 1e6:6.1f} MB/s {sizes[name]:>10} bytes;"
          f" to gzip -6: time {runs[name] / runs['gzip -6']:.3f}, size {sizes[name] / sizes['gzip -6']:.4f}")
PY
