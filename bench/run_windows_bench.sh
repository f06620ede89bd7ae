#!/usr/bin/env bash
# The Windows program under wine against the native one: `oxvex -j 1 t` of
# the ~100 MiB corpus (bench/make_corpus.sh) packed with methods 1 and 4
# (oxvpack's default effort, as w1.oxv and w4.oxv), in
# one run timed in turns (hyperfine_in_turns), with the ratio of each
# method's median under wine to its native median. The Windows build is
# build-windows/ (run_tests.sh windows or the windows preset makes it); wine
# keeps a prefix of its own in build-bench/.
#   bash bench/run_windows_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
bash tools/install_deps.sh cmake g++ make hyperfine g++-mingw-w64-x86-64 wine wine64

cmake --preset windows >/dev/null
cmake --build build-windows -j"$(nproc)" --target oxvex >/dev/null
source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex oxvpack
for method in 1 4; do
    [ -f "w$method.oxv" ] || "$root/build-bench/tools/oxvpack" -m "$method" --stamp 20260101000000 "w$method.oxv" corpus.bin
done
export WINEPREFIX=$root/build-bench/wineprefix WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot >/dev/null 2>&1 </dev/null
wineserver -p >/dev/null 2>&1 || true
native=$root/build-bench/oxvex
windows=$root/build-windows/oxvex.exe
hyperfine_in_turns windows.json \
    -n "native method 1" "$native -j 1 t w1.oxv > /dev/null" \
    -n "wine method 1" "wine $windows -j 1 t w1.oxv > /dev/null" \
    -n "native method 4" "$native -j 1 t w4.oxv > /dev/null" \
    -n "wine method 4" "wine $windows -j 1 t w4.oxv > /dev/null"
python3 - windows.json <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
# The medians of elapsed time, and the user CPU time, which a loaded machine
# disturbs less.
for method in (1, 4):
    wine, native = results[f"wine method {method}"], results[f"native method {method}"]
    print(f"method {method}: wine / native = {wine['median'] / native['median']:.2f} elapsed,"
          f" {wine['user'] / native['user']:.2f} user CPU")
PY
