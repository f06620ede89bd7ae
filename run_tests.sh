#!/usr/bin/env bash
# Builds and runs every test in each stage named, in the order given; with no
# argument, in every stage in this order:
#   release   the release build (build/)
#   asan      a debug build (assertions on) with AddressSanitizer and
#             UndefinedBehaviorSanitizer (build-asan/)
#   portable  the release build with portable extraction (build-portable/):
#             no O_TMPFILE, O_PATH or /proc
# Fuzzing is left to .ci/run and fuzz/run_fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")"
all_stages=(release asan portable)
stages=("$@")
[ $# -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
    case " ${all_stages[*]} " in
        *" $stage "*) ;;
        *) (IFS='|'; echo "usage: bash run_tests.sh [${all_stages[*]}]..." >&2); exit 2 ;;
    esac
done
bash tools/install_deps.sh cmake g++ make libgtest-dev
jobs=$(nproc)

run_configuration() {  # build directory, build type, extra cmake arguments...
    local dir=$1 type=$2
    shift 2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DOXVEX_TESTS=ON -DOXV_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

for stage in "${stages[@]}"; do
    case $stage in
        release) run_configuration build Release -DOXVEX_SANITIZE=OFF ;;
        asan) run_configuration build-asan Debug -DOXVEX_SANITIZE=ON ;;
        portable) run_configuration build-portable Release -DOXV_PORTABLE_EXTRACTION=ON ;;
    esac
done
