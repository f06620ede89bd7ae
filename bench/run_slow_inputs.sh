#!/usr/bin/env bash
# Inputs that are slow to decode, timed under `oxvex -j 1 t` (one thread).
#
# Pieces: the corpus as a method-1 archive of one entry per 26,624-byte piece,
# each a single block (make_piece_archive), against libdeflate-gunzip on the
# corpus compressed with gzip -9 (libdeflate-gunzip -t), timed in turns in one
# run (hyperfine_in_turns); prints the time ratio.
#
# No slow input: the archives of make_slow_archives (tiny blocks, whole codes
# resent every block, long codes, byte runs, sizes declared far beyond the
# data), each next to ordinary data of the same method measured in the same
# turns. Prints each case's rate in MB/s of archive input beside the
# ordinary data's, the rate of the bytes it declares, and a verdict against
# 50 MB/s of archive input. A case below it that writes 100 bytes or more per
# byte of input is marked OUTPUT: its bound is the rate at which bytes are
# written and checked, given beside it; one that is over within 5 ms is marked
# START, as starting the program takes most of that. Some cases end in a CRC error or a bad
# code by design; the outcome column shows how each one ended. On a shared
# machine the medians of wall time wander; the cpu column (user + system, mean)
# wanders less.
#   bash bench/run_slow_inputs.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
# BENCH_RUNS sets the runs per command, one a turn (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
bash tools/install_deps.sh cmake g++ make hyperfine libdeflate-tools gzip python3

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex make_piece_archive make_slow_archives
oxvex=$root/build-bench/oxvex
[ -f corpus.bin.gz ] || gzip -9 -k -c corpus.bin > corpus.bin.gz
[ -f pieces.oxv ] || "$root/build-bench/bench/make_piece_archive" corpus.bin pieces.oxv
[ -f slow-cases.tsv ] || "$root/build-bench/bench/make_slow_archives" corpus.bin .

echo "== pieces: $(stat -c %s corpus.bin) bytes in 26,624-byte single-block entries," \
     "archive $(stat -c %s pieces.oxv) bytes"
hyperfine_in_turns pieces.json -N \
    -n "oxvex t pieces" "$oxvex -j 1 t pieces.oxv" \
    -n "libdeflate-gunzip" "libdeflate-gunzip -t corpus.bin.gz"
python3 - "$(stat -c %s corpus.bin)" <<'PY'
import json, sys
size = int(sys.argv[1])
results = {r["command"]: r for r in json.load(open("pieces.json"))["results"]}
ours, peer = results["oxvex t pieces"], results["libdeflate-gunzip"]
cpu = lambda r: r["user"] + r["system"]
print(f"oxvex t pieces: {size / ours['median'] / 1e6:.1f} MB/s; libdeflate-gunzip -t"
      f" {size / peer['median'] / 1e6:.1f} MB/s; time ratio {ours['median'] / peer['median']:.3f}"
      f" (cpu {cpu(ours) / cpu(peer):.3f})")
PY

echo "== no slow input: $(cut -f1 slow-cases.tsv | tr '\n' ' ')"
# How each case ends: what oxvex prints after the entry's name and spinner,
# without the closing count. This run also serves as the warm-up.
outcome_of() {
    "$oxvex" t "$1" 2>&1 | tr '\b' '\n' |
        grep -v -e '^([-|/\\])$' -e '^$' -e '^Testing' -e 'file(s)' -e 'error(s)' | paste -s -d ';' - || true
}
: > slow-outcomes.tsv
commands=()
while IFS=$'\t' read -r name _; do
    printf '%s\t%s\n' "$name" "$(outcome_of "slow-$name.oxv")" >> slow-outcomes.tsv
    commands+=(-n "$name" "$oxvex -j 1 t slow-$name.oxv")
done < slow-cases.tsv
hyperfine_in_turns slow.json -N -i "${commands[@]}" >/dev/null
python3 - <<'PY'
import json, os
target = 50.0  # MB/s of archive input
results = {r["command"]: r for r in json.load(open("slow.json"))["results"]}
median = {name: r["median"] for name, r in results.items()}
cpu = {name: r["user"] + r["system"] for name, r in results.items()}
outcome = dict(line.rstrip("\n").split("\t", 1) for line in open("slow-outcomes.tsv"))
cases = [line.rstrip("\n").split("\t") for line in open("slow-cases.tsv")]

def input_rate(name):
    return os.path.getsize(f"slow-{name}.oxv") / median[name] / 1e6

def method_of(name):
    return "4" if name.endswith("-m4") else "1"

print(f"{'case':18} {'archive':>10} {'median s':>9} {'cpu s':>7} {'in MB/s':>9} {'ordinary':>9} "
      f"{'declared MB/s':>13}  outcome")
for name, declared, description in cases:
    reference = input_rate(f"ordinary-m{method_of(name)}")
    print(f"{name:18} {os.path.getsize(f'slow-{name}.oxv'):10d} {median[name]:9.3f} {cpu[name]:7.3f} "
          f"{input_rate(name):9.1f} {reference:9.1f} {int(declared) / median[name] / 1e6:13.1f}  "
          f"{outcome.get(name, '')}")
print()
for name, declared, description in cases:
    if name.startswith("ordinary"):
        continue
    rate = input_rate(name)
    ratio = rate / input_rate(f"ordinary-m{method_of(name)}")
    size = os.path.getsize(f"slow-{name}.oxv")
    output_bound = int(declared) >= 100 * size
    verdict = ("ok" if rate >= target else "START" if median[name] < 0.005
               else "OUTPUT" if output_bound else "BELOW")
    output = f", {int(declared) / median[name] / 1e9:.2f} GB/s of output" if verdict == "OUTPUT" else ""
    print(f"{verdict:6} {name}: {rate:.1f} MB/s of archive input ({ratio:.2f} x ordinary data{output}), "
          f"target {target:.0f}: {description}")
PY
