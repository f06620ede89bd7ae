#!/usr/bin/env bash
# Builds and runs every test twice: in the release build, and in a debug build
# (assertions on) with AddressSanitizer and UndefinedBehaviorSanitizer.
# Fuzzing is left to .ci/run and fuzz/run_fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install_deps.sh cmake g++ make libgtest-dev
jobs=$(nproc)

run_configuration() {  # build directory, build type, extra cmake arguments...
    local dir=$1 type=$2
    shift 2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DOXVEX_TESTS=ON "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

run_configuration build Release -DOXVEX_SANITIZE=OFF
run_configuration build-asan Debug -DOXVEX_SANITIZE=ON
run_configuration build-portable Release -DOXV_PORTABLE_EXTRACTION=ON
