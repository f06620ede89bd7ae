#!/usr/bin/env bash
# Several archives in one run, and an archive read through a pipe:
# - 200 archives of 5 to 50 entries each (pieces of the corpus, 1-30 KB,
#   method 1): `oxvex -q t *.oxv` against one run per archive and against
#   `oxvex -q -j 1 t *.oxv`;
# - `cat A | oxvex -q -j 1 t -` against `oxvex -q -j 1 t A` for the corpus
#   packed with method 1, one thread each.
# Prints the ratios of the medians.
#   bash bench/run_archives_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
bash tools/install_deps.sh cmake g++ make hyperfine python3

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex oxvpack
oxvex=$root/build-bench/oxvex
oxvpack=$root/build-bench/tools/oxvpack

# The archives, made once: piece sizes and entry counts from a fixed seed.
if [ ! -f archives/done ]; then
    rm -rf archives && mkdir -p archives/pieces
    python3 - corpus.bin archives <<'PY'
import os, random, sys
corpus = open(sys.argv[1], "rb").read()
out = sys.argv[2]
rng = random.Random(2026)
at = 0
for archive in range(200):
    folder = os.path.join(out, "pieces", f"a{archive:03}")
    os.makedirs(folder)
    for entry in range(rng.randint(5, 50)):
        size = rng.randint(1000, 30000)
        if at + size > len(corpus):
            at = 0
        open(os.path.join(folder, f"f{entry:02}.bin"), "wb").write(corpus[at:at + size])
        at += size
PY
    for folder in archives/pieces/a*; do
        "$oxvpack" --stamp 20260101000000 -C "$folder" "archives/$(basename "$folder").oxv" .
    done
    touch archives/done
fi
[ -f corpus-m1.oxv ] || "$oxvpack" -m 1 --stamp 20260101000000 corpus-m1.oxv corpus.bin

cd archives
hyperfine_in_turns ../archives.json \
    -n "one run" "$oxvex -q t a*.oxv > /dev/null" \
    -n "one run -j 1" "$oxvex -q -j 1 t a*.oxv > /dev/null" \
    -n "a run each" "for a in a*.oxv; do $oxvex -q t \$a; done > /dev/null" \
    -n "pipe -j 1" "cat ../corpus-m1.oxv | $oxvex -q -j 1 t - > /dev/null" \
    -n "file -j 1" "$oxvex -q -j 1 t ../corpus-m1.oxv > /dev/null"

python3 - ../archives.json <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"200 archives, one run / a run each   {results['one run'] / results['a run each']:.3f}")
print(f"200 archives, one run / one run -j 1 {results['one run'] / results['one run -j 1']:.3f}")
print(f"pipe / file, -j 1                    {results['pipe -j 1'] / results['file -j 1']:.3f}")
PY
