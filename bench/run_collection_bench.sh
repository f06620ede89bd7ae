#!/usr/bin/env bash
# The manifest scan of a collection of 500 archives (slices of the corpus,
# 200 KB each, method 1 or 4) on a Dask LocalCluster of 2 workers against
# one of 1 worker, and the same scan on 2 plain processes against 1, which
# shows what a second process gains on this machine at the time
# (bench/collection_bench.py): all started before the timing, then
# BENCH_RUNS turns (default 10), each scanning on all four; the clusters'
# start is left out, as it is paid once per session. Prints the medians and
# the ratios 1 / 2.
#   bash bench/run_collection_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
python=/usr/bin/python3
bash tools/install_deps.sh cmake g++ make pybind11-dev python3-dev python3-dask python3-distributed

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvpack
cmake -S "$root" -B "$root/build-bench" -DOXV_PYTHON=ON -DPYTHON_EXECUTABLE="$python" >/dev/null
cmake --build "$root/build-bench" -j2 --target _oxv >/dev/null
if [ ! -d collection ]; then
    mkdir -p collection/slices
    split -b 200000 -a 3 -d corpus.bin collection/slices/slice
    for slice in $(ls collection/slices | head -500); do
        method=$((RANDOM % 2 == 0 ? 1 : 4))
        (cd collection/slices && "$root/build-bench/tools/oxvpack" -m "$method" "../$slice.oxv" "$slice" >/dev/null)
    done
    rm -r collection/slices
fi

PYTHONPATH=$root/build-bench/python "$python" "$root/bench/collection_bench.py" collection "${BENCH_RUNS:-10}"
