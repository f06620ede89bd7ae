#!/usr/bin/env bash
# Builds and runs every test twice, in the release build and in a build with
# AddressSanitizer and UndefinedBehaviorSanitizer, then fuzzes every fuzz target
# for a bounded time.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install_deps.sh cmake g++ make libgtest-dev
jobs=$(nproc)

run_configuration() {  # build directory, extra cmake arguments...
    local dir=$1
    shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOXVEX_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_configuration build -DOXVEX_SANITIZE=OFF
run_configuration build-asan -DOXVEX_SANITIZE=ON

# The fuzz targets under libFuzzer, for about a minute each (FUZZ_SECONDS).
bash fuzz/run_fuzz.sh
