#!/usr/bin/env bash
# Builds and runs every test in each stage named, in the order given; with no
# argument, in every stage in this order:
#   release   the release build (build/)
#   asan      a debug build (assertions on) with AddressSanitizer and
#             UndefinedBehaviorSanitizer (build-asan/), every decode ahead
#             checked against the walk's (OXV_VERIFY_AHEAD)
#   portable  the release build with portable extraction (build-portable/):
#             no O_TMPFILE, O_PATH or /proc
#   web       the browser page (build-web/, web/test.sh): its WebAssembly
#             module and JavaScript under Node, the page in headless
#             Chromium, against the release build's oxvex and oxvpack (built
#             in build/)
# and only when named:
#   tsan      the tests that decode on several threads, built with
#             ThreadSanitizer (build-tsan/)
#   wasm      the decode core alone built with emscripten (build-wasm/), its
#             module listing and testing the sample archive under Node
# Fuzzing is left to .ci/run and fuzz/run_fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")"
all_stages=(release asan portable web)
known_stages=("${all_stages[@]}" tsan wasm)
stages=("$@")
[ $# -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
    case " ${known_stages[*]} " in
        *" $stage "*) ;;
        *) (IFS='|'; echo "usage: bash run_tests.sh [${known_stages[*]}]..." >&2); exit 2 ;;
    esac
done
bash tools/install_deps.sh cmake g++ make libgtest-dev
jobs=$(nproc)

configure() {  # build directory, build type, extra cmake arguments...
    local dir=$1 type=$2
    shift 2
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DOXVEX_TESTS=ON -DOXV_WERROR=ON "$@" >/dev/null
}

run_configuration() {  # build directory, build type, extra cmake arguments...
    local dir=$1
    configure "$@"
    cmake --build "$dir" -j"$jobs"
    ctest --test-dir "$dir" --output-on-failure -j"$jobs"
}

# The tests whose archives are decoded on several threads: the library's
# decodes ahead, the decode core's alone, the program's -j and the walk's
# events, each a process of its own under ThreadSanitizer.
threaded_tests='^(archive_threads|decode_ahead_proof|core_alone|decode_ahead|walk_events)\.'
run_threaded_tests() {  # build directory
    local dir=$1
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXVEX_TESTS=ON -DOXVEX_TSAN=ON >/dev/null
    cmake --build "$dir" -j"$jobs" --target oxvex ahead_tests core_tests cli_tests oxvex_tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir "$dir" --output-on-failure -j"$jobs" -R "$threaded_tests"
}

# The decode core built with emscripten, whose linker loads Debian's node
# modules (NODE_PATH), and its module tested under Node.
run_wasm() {
    bash tools/install_deps.sh emscripten nodejs
    cmake --preset wasm >/dev/null
    NODE_PATH=/usr/share/nodejs cmake --build --preset wasm -j"$jobs"
    node wasm/smoke_test.mjs build-wasm/wasm/oxv_wasm.js examples/sample.oxv
}

release=(build Release -DOXVEX_SANITIZE=OFF)
for stage in "${stages[@]}"; do
    case $stage in
        release) run_configuration "${release[@]}" ;;
        asan) run_configuration build-asan Debug -DOXVEX_SANITIZE=ON -DOXV_VERIFY_AHEAD=ON ;;
        portable) run_configuration build-portable Release -DOXV_PORTABLE_EXTRACTION=ON ;;
        tsan) run_threaded_tests build-tsan ;;
        wasm) run_wasm ;;
        web)
            configure "${release[@]}"
            cmake --build build -j"$jobs" --target oxvex oxvpack
            bash web/test.sh build
            ;;
    esac
done
