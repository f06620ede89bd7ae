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
