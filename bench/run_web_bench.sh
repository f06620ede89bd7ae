#!/usr/bin/env bash
# The browser page's speed against oxvex -j 1 -q t on the benchmark archives:
# the WebAssembly module alone under Node (hyperfine, in turns; the ratio of
# the medians, Node's start included), and the page's Test in headless
# Chromium (web_page_bench.py, in turns); then the listing time and the
# module's heap peak under Node for two archives of about 100 MiB: the corpus
# stored as one entry, and stored in 3939 pieces.
#   bash bench/run_web_bench.sh [CORPUS_DIR]   (BENCH_RUNS turns, default 10)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/bench_setup.sh"
bash "$root/tools/install_deps.sh" cmake g++ make hyperfine python3 chromium chromium-driver python3-selenium
bash "$root/web/build.sh" >/dev/null
prepare_bench "${1:-/tmp/oxv-bench-corpus}" oxvex oxvpack make_piece_archive
oxvex=$root/build-bench/oxvex
oxvpack=$root/build-bench/tools/oxvpack
stamp=(--stamp 20260101000000)

for method in 1 4; do
    [ -f "corpus-m$method.oxv" ] || "$oxvpack" -m "$method" "${stamp[@]}" "corpus-m$method.oxv" corpus.bin >/dev/null
done
[ -f pieces.oxv ] || "$root/build-bench/bench/make_piece_archive" corpus.bin pieces.oxv
[ -f corpus-m0.oxv ] || "$oxvpack" -m 0 "${stamp[@]}" corpus-m0.oxv corpus.bin >/dev/null
if [ ! -f pieces-m0.oxv ]; then
    rm -rf pieces.tmp && mkdir pieces.tmp
    split -b 26624 -d -a 5 corpus.bin pieces.tmp/P
    (cd pieces.tmp && "$oxvpack" -m 0 "${stamp[@]}" ../pieces-m0.oxv .) >/dev/null
    rm -rf pieces.tmp
fi

# Node's own start, with nothing to run, is timed beside them: it is part of
# every Node time.
node_test="node $root/bench/web_test_archive.mjs"
hyperfine_in_turns web-node.json \
    -n "oxvex -j1 t corpus-m1" "$oxvex -j 1 -q t corpus-m1.oxv" -n "node t corpus-m1" "$node_test corpus-m1.oxv" \
    -n "oxvex -j1 t corpus-m4" "$oxvex -j 1 -q t corpus-m4.oxv" -n "node t corpus-m4" "$node_test corpus-m4.oxv" \
    -n "oxvex -j1 t pieces" "$oxvex -j 1 -q t pieces.oxv" -n "node t pieces" "$node_test pieces.oxv" \
    -n "node start" "node -e 0"
python3 - web-node.json <<'PY'
import json, sys
medians = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"{'archive':22} {'ratio node t / oxvex -j1 t':>27}")
for archive in ("corpus-m1", "corpus-m4", "pieces"):
    print(f"{archive + '.oxv':22} {medians['node t ' + archive] / medians['oxvex -j1 t ' + archive]:27.2f}")
PY

/usr/bin/python3 "$root/bench/web_page_bench.py" "$root/build-web/page" "$oxvex" "${BENCH_RUNS:-10}" \
    corpus-m1.oxv corpus-m4.oxv pieces.oxv corpus-m0.oxv pieces-m0.oxv

for archive in corpus-m0.oxv pieces-m0.oxv; do
    echo "$archive ($(stat -c %s "$archive") bytes):"
    $node_test --memory "$archive"
done
