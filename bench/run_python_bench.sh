#!/usr/bin/env bash
# The Python package against the program: every entry of the benchmark
# archives read into bytes by archive.read, on one thread (threads=1) and
# with the threads liboxv chooses, against `oxvex -j 1 -q t` on the same
# archive, in the same turns. Prints each time's ratio to oxvex's. Then two
# threads each testing one copy of the method-4 archive against one thread
# testing both: with the GIL released while decoding the ratio is near 0.5
# on a quiet machine, and 1 or more with it held.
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

read_all() {  # threads (None for liboxv's choice), archive
    echo "PYTHONPATH=$root/build-bench/python $python -c 'import oxv, sys
with oxv.open(sys.argv[1], threads=$1) as archive:
    for entry in archive:
        archive.read(entry)' $2"
}
commands=()
for archive in corpus-m1 corpus-m4 pieces; do
    commands+=(-n "oxvex $archive" "$oxvex -j 1 -q t $archive.oxv > /dev/null"
               -n "python 1 $archive" "$(read_all 1 "$archive.oxv")"
               -n "python auto $archive" "$(read_all None "$archive.oxv")")
done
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
for archive in ("corpus-m1", "corpus-m4", "pieces"):
    oxvex = results[f"oxvex {archive}"]
    print(f"{archive:10} archive.read / oxvex -j 1 -q t: threads=1 {results[f'python 1 {archive}'] / oxvex:.3f}"
          f"   threads=None {results[f'python auto {archive}'] / oxvex:.3f}")
print(f"two archives, two threads / one thread: "
      f"{results['two archives on two threads'] / results['two archives on one thread']:.3f}")
PY
