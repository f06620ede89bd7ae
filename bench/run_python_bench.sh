#!/usr/bin/env bash
# The Python package against the program: every entry of the benchmark
# archives read into bytes by archive.read, on one thread (threads=1) and
# with the threads liboxv chooses, timed inside Python against `oxvex -j 1 -q
# t` on the same archive, in the same turns (bench/python_read_bench.py);
# each time's ratio to oxvex's. Then the interpreter's start with the import
# of oxv, which that timing leaves out, and two threads each testing one copy
# of the method-4 archive against one thread testing both: with the GIL
# released while decoding the ratio is near 0.5 on a quiet machine, and 1 or
# more with it held.
#   bash bench/run_python_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
python=/usr/bin/python3
bash tools/install_deps.sh cmake g++ make hyperfine pybind11-dev python3-dev

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex oxvpack make_piece_archive
cmake -S "$root" -B "$root/build-bench" -DOXV_PYTHON=ON -DPYTHON_EXECUTABLE="$python" >/dev/null
cmake --build "$root/build-bench" -j2 --target _oxv >/dev/null
oxvex=$root/build-bench/oxvex
for method in 1 4; do
    [ -f "corpus-m$method.oxv" ] ||
        "$root/build-bench/tools/oxvpack" -m "$method" --stamp 20260101000000 "corpus-m$method.oxv" corpus.bin
done
[ -f pieces.oxv ] || "$root/build-bench/bench/make_piece_archive" corpus.bin pieces.oxv

PYTHONPATH=$root/build-bench/python "$python" "$root/bench/python_read_bench.py" "$oxvex" "${BENCH_RUNS:-10}" \
    corpus-m1.oxv corpus-m4.oxv pieces.oxv

commands=(-n "python start and import oxv" "PYTHONPATH=$root/build-bench/python $python -c 'import oxv'")
test_twice() {  # thread count: 1 tests both copies in turn, 2 tests one each
    echo "PYTHONPATH=$root/build-bench/python $python -c 'import oxv, sys, threading
archives = [oxv.open(sys.argv[1], threads=1) for _ in range(2)]
def test(group):
    for archive in group:
        assert all(result.ok for result in archive.test())
groups = [archives] if $1 == 1 else [[archive] for archive in archives]
threads = [threading.Thread(target=test, args=(group,)) for group in groups]
for thread in threads: thread.start()
for thread in threads: thread.join()' corpus-m4.oxv"
}
commands+=(-n "two archives on one thread" "$(test_twice 1)" -n "two archives on two threads" "$(test_twice 2)")
hyperfine_in_turns python.json "${commands[@]}"

python3 - python.json <<'PY'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"python start and import oxv: {results['python start and import oxv'] * 1e3:.1f} ms")
print(f"two archives, two threads / one thread: "
      f"{results['two archives on two threads'] / results['two archives on one thread']:.3f}")
PY
