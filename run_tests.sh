#!/usr/bin/env bash
# Builds and runs every test in each stage named, in the order given; with no
# argument, in every stage in this order:
#   release   the release build (build/)
#   asan      a debug build (assertions on) with AddressSanitizer and
#             UndefinedBehaviorSanitizer (build-asan/), every decode ahead
#             checked against the walk's (OXV_VERIFY_AHEAD)
#   portable  the release build with portable extraction (build-portable/):
#             no O_TMPFILE, O_PATH or /proc
# and only when named:
#   tsan      the tests that decode on several threads, built with
#             ThreadSanitizer (build-tsan/)
# Fuzzing is left to .ci/run and fuzz/run_fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")"
all_stages=(release asan portable)
known_stages=("${all_stages[@]}" tsan)
stages=("$@")
[ $# -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
    case " ${known_stages[*]} " in
        *" $stage "*) ;;
        *) (IFS='|'; echo "usage: bash run_tests.sh [${known_stages[*]}]..." >&2); exit 2 ;;
    esac
done
bash tools/install_deps.sh cmake g++ make libgtest-dev python3
jobs=$(nproc)

run_configuration() {  # build directory, build type, extra cmake arguments...
    local dir=$1 type=$2
    shift 2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DOXVEX_TESTS=ON -DOXV_WERROR=ON "$@" >/dev/null
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

# The tests whose archives are decoded on several threads: the library's
# decodes ahead, the program's -j, the walk's events and several archives
# tested side by side, each a process of
# its own under ThreadSanitizer.
threaded_tests='^(archive_threads|decode_ahead_proof|decode_ahead|walk_events|several_archives)\.'
run_threaded_tests() {  # build directory
    local dir=$1
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXVEX_TESTS=ON -DOXVEX_TSAN=ON >/dev/null
    cmake --build "$dir" -j"$jobs" --target oxvex ahead_tests cli_tests oxvex_tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir "$dir" --output-on-failure -j"$jobs" -R "$threaded_tests"
}

for stage in "${stages[@]}"; do
    case $stage in
        release) run_configuration build Release -DOXVEX_SANITIZE=OFF ;;
        asan) run_configuration build-asan Debug -DOXVEX_SANITIZE=ON -DOXV_VERIFY_AHEAD=ON ;;
        portable) run_configuration build-portable Release -DOXV_PORTABLE_EXTRACTION=ON ;;
        tsan) run_threaded_tests build-tsan ;;
    esac
done
