#!/usr/bin/env bash
# A 100 MiB entry (the corpus, methods 1 and 4) decoded into fresh memory:
# C's oxv_archive_extract_to_memory against the realloc'd buffer it used to
# grow, and Python's archive.read against the module of BASE (default
# 61eafb8, the last revision whose module prepared its own pages), built
# from that revision's tree in build-bench-base/ (memory_read_bench.py).
#   bash bench/run_memory_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
python=/usr/bin/python3
base=${BASE:-61eafb8}
bash tools/install_deps.sh cmake g++ make pybind11-dev python3-dev

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvpack memory_read
build_module() {  # source tree, build directory
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DOXVEX_TESTS=OFF -DOXV_PYTHON=ON \
        -DPYTHON_EXECUTABLE="$python" >/dev/null
    cmake --build "$2" -j"$(nproc)" --target _oxv >/dev/null
}
build_module "$root" "$root/build-bench"
base_tree=$root/build-bench-base/source
rm -rf "$base_tree" && mkdir -p "$base_tree"
git -C "$root" archive "$base" | tar -x -C "$base_tree"
build_module "$base_tree" "$root/build-bench-base/build"
for method in 1 4; do
    [ -f "corpus-m$method.oxv" ] ||
        "$root/build-bench/tools/oxvpack" -m "$method" --stamp 20260101000000 "corpus-m$method.oxv" corpus.bin
done

"$python" "$root/bench/memory_read_bench.py" "$root/build-bench/bench/memory_read" \
    "$root/build-bench-base/build/python" "$root/build-bench/python" "${BENCH_RUNS:-10}" corpus-m1.oxv corpus-m4.oxv
