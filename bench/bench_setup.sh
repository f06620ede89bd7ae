# Sourced by the benchmark scripts, with root set to the checkout.
# prepare_bench CORPUS_DIR TARGET...: builds the targets in build-bench
# (release, benchmarks on), builds the corpus when it is missing, and enters
# the corpus directory.
prepare_bench() {
    local corpus_dir=$1
    shift
    cmake -S "$root" -B "$root/build-bench" -DCMAKE_BUILD_TYPE=Release -DOXVEX_TESTS=OFF -DOXVEX_BENCH=ON >/dev/null
    cmake --build "$root/build-bench" -j"$(nproc)" --target "$@" >/dev/null
    [ -f "$corpus_dir/corpus.bin" ] || bash "$root/bench/make_corpus.sh" "$corpus_dir"
    cd "$corpus_dir"
}

# hyperfine_in_turns JSON HYPERFINE_ARGS...: the commands timed by hyperfine
# in BENCH_RUNS turns (default 10) of one run each, every turn running every
# command, so that a slower spell of this shared machine falls on all of them
# alike rather than on whichever command it met. The turns are merged into
# one export in hyperfine's form, with each command's median, mean, minimum
# and maximum over all its runs and its user and system times averaged, and
# printed as a table.
hyperfine_in_turns() {
    local json=$1
    shift
    local turns=${BENCH_RUNS:-10} turn
    for turn in $(seq "$turns"); do
        # Its warnings would repeat every turn; its errors are shown.
        hyperfine --runs 1 --warmup "$((turn == 1 ? 1 : 0))" --export-json "$json.$turn" "$@" \
            >/dev/null 2>"$json.errors" || { cat "$json.errors" >&2; return 1; }
    done
    python3 - "$json" "$turns" <<'PY'
import json, statistics, sys
json_path, turns = sys.argv[1], int(sys.argv[2])
exports = [json.load(open(f"{json_path}.{turn}"))["results"] for turn in range(1, turns + 1)]
merged = []
for runs in zip(*exports):
    times = [time for run in runs for time in run["times"]]
    merged.append({
        "command": runs[0]["command"],
        "median": statistics.median(times), "mean": statistics.mean(times),
        "stddev": statistics.stdev(times) if len(times) > 1 else 0.0,
        "min": min(times), "max": max(times), "times": times,
        "user": statistics.mean(run["user"] for run in runs),
        "system": statistics.mean(run["system"] for run in runs),
        "exit_codes": [code for run in runs for code in run["exit_codes"]],
    })
json.dump({"results": merged}, open(json_path, "w"), indent=1)
print(f"{'command':28} {'median ms':>10} {'min ms':>8} {'max ms':>8} {'user ms':>8} {'sys ms':>7}  ({turns} turns)")
for r in merged:
    print(f"{r['command'][:28]:28} {r['median'] * 1e3:10.1f} {r['min'] * 1e3:8.1f} {r['max'] * 1e3:8.1f}"
          f" {r['user'] * 1e3:8.1f} {r['system'] * 1e3:7.1f}")
PY
    rm -f "$json".[0-9]* "$json.errors"
}
