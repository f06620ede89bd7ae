#!/usr/bin/env bash
# Builds the libFuzzer targets (the list in fuzz/CMakeLists.txt) with clang,
# AddressSanitizer and UndefinedBehaviorSanitizer, replays the seed and
# regression corpora, then fuzzes each target for FUZZ_SECONDS (default 60)
# with the archive's tokens from fuzz/oxv.dict. Fails on any crash,
# sanitizer report, leak, timeout or memory above 64 MB. New inputs that fail
# are left in fuzz/artifacts/. With FUZZ_KEEP set to a directory, the corpus
# each target grows is kept there (FUZZ_KEEP/<target>) for fuzz/coverage.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh cmake make clang
# The sanitizer and libFuzzer runtimes of the clang installed, whatever its version.
bash tools/install_deps.sh "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
seconds=${FUZZ_SECONDS:-60}
build=build-fuzz
CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXVEX_FUZZ=ON -DOXVEX_TESTS=OFF -DOXV_WERROR=ON \
    >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# A small quarantine keeps the sanitizer's own memory out of the 64 MB budget.
export ASAN_OPTIONS=quarantine_size_mb=4:malloc_context_size=5:detect_leaks=1
mkdir -p fuzz/artifacts
mapfile -t targets <"$build/fuzz/targets.txt"
for target in "${targets[@]}"; do
    if [ -n "${FUZZ_KEEP:-}" ]; then work=$FUZZ_KEEP/$target; mkdir -p "$work"; else work=$(mktemp -d); fi
    corpora=()
    for corpus in fuzz/corpus/$target fuzz/regressions/$target; do
        [ -d "$corpus" ] && corpora+=("$corpus")
    done
    options=(-rss_limit_mb=64 -malloc_limit_mb=64 -timeout=10 -max_len=16384 -artifact_prefix=fuzz/artifacts/$target-
             -dict=fuzz/oxv.dict -print_final_stats=1)
    echo "== $target: replay"
    "$build/fuzz/$target" "${options[@]}" -runs=0 "${corpora[@]}" 2>&1 | tail -1
    echo "== $target: fuzzing for $seconds s"
    if ! "$build/fuzz/$target" "${options[@]}" -max_total_time="$seconds" "$work" "${corpora[@]}" >"$work.log" 2>&1; then
        tail -60 "$work.log"
        exit 1
    fi
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+ +DONE)' "$work.log" || true
    echo "corpus after fuzzing: $(ls "$work" | wc -l) inputs"
    rm -f "$work.log"
    [ -n "${FUZZ_KEEP:-}" ] || rm -rf "$work"
done
