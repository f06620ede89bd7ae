#!/usr/bin/env bash
# Builds and runs every test in each stage named, in the order given; with no
# argument, in every stage in this order:
#   release   the release build (build/), the benchmarks' programs with it
#   asan      a debug build (assertions on) with AddressSanitizer and
#             UndefinedBehaviorSanitizer (build-asan/), every decode ahead
#             checked against the walk's (OXV_VERIFY_AHEAD)
#   portable  the release build with portable extraction (build-portable/):
#             no O_TMPFILE, O_PATH or /proc
#   python    the Python package oxv (build-python/): the module built for
#             /usr/bin/python3, installed by pip into a venv there, and its
#             pytest tests
#   web       the browser page (build-web/, web/test.sh): its WebAssembly
#             module and JavaScript under Node, the page in headless
#             Chromium, against the release build's oxvex and oxvpack (built
#             in build/)
#   mount     oxvmount over real FUSE mounts (tests/mount), against the
#             release build's oxvex and oxvpack (built in build/); skipped,
#             saying why, where FUSE cannot mount
# and only when named:
#   tsan      the tests that decode on several threads, and oxvmount's
#             readers on several threads, built with ThreadSanitizer
#             (build-tsan/)
#   wasm      the decode core alone built with emscripten (build-wasm/) into
#             the module for JavaScript, the page's, listing and testing the
#             sample archive under Node
#   dist      the release as users install it: scripts/release.sh builds
#             every artifact into build-dist/dist (Debian packages, wheel,
#             sdist, npm package, and the Windows zip when the windows
#             stage left build-windows/), then tests/release/release_test.sh
#             installs the Debian packages with apt-get, checks and purges
#             them, tests the wheel in a clean venv and the npm package
#             under Node; it installs system packages, so it runs only when
#             named (CI runs it), each half within a time cap
#   cross     builds for 64-bit Arm and for big-endian IBM Z (build-aarch64/,
#             build-s390x/) by Debian's cross compilers, whose tests run under
#             qemu-user: on both the decode core's, the CRC's and the
#             decoders', and the fuzz corpora replayed; on IBM Z the
#             program's and the packer's too (the presets aarch64 and s390x
#             name them), within cross_seconds
#   windows   oxvex and the Windows host's tests cross-built with MinGW-w64
#             (build-windows/), run under wine, and the program compared
#             with the native one over a subset of the generated archives
#             (tests/windows/run_stage.sh; CI runs it), within 10 minutes
#   windows-full  the same with every Windows test and mutant, and the
#             release zip's DLL used by a C program, within 25 minutes
# Fuzzing is left to .ci/run and fuzz/run_fuzz.sh.
set -euo pipefail
cd "$(dirname "$0")"
all_stages=(release asan portable python web mount)
known_stages=("${all_stages[@]}" tsan wasm cross windows windows-full dist)
stages=("$@")
[ $# -gt 0 ] || stages=("${all_stages[@]}")
for stage in "${stages[@]}"; do
    case " ${known_stages[*]} " in
        *" $stage "*) ;;
        *) (IFS='|'; echo "usage: bash run_tests.sh [${known_stages[*]}]..." >&2); exit 2 ;;
    esac
done
bash tools/install_deps.sh cmake g++ make libgtest-dev python3 pkg-config libfuse3-dev fuse3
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
# decodes ahead, the decode core's alone, the program's -j, the walk's events
# and several archives tested side by side, each a process of its own under
# ThreadSanitizer.
threaded_tests='^(archive_threads|decode_ahead_proof|core_alone|decode_ahead|walk_events|several_archives)\.'
run_threaded_tests() {  # build directory
    local dir=$1
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOXVEX_TESTS=ON -DOXVEX_TSAN=ON >/dev/null
    cmake --build "$dir" -j"$jobs" --target oxvex ahead_tests core_tests cli_tests oxvex_tests api_tests
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
        ctest --test-dir "$dir" --output-on-failure -j"$jobs" -R "$threaded_tests"
    run_threaded_mount_test "$dir"
}

# oxvmount serving readers on several threads, built with ThreadSanitizer:
# a report ends the mount with an error, which the test sees when it
# unmounts. Skipped, saying why, where FUSE cannot mount.
run_threaded_mount_test() {  # build directory
    local dir=$1
    bash tools/install_deps.sh python3-pytest
    cmake --build "$dir" -j"$jobs" --target oxvmount oxvpack
    OXV_BUILD_DIR="$PWD/$dir" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" timeout 300 \
        /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/mount -k several_threads
}

# The decode core built with emscripten into the module for JavaScript,
# whose linker loads Debian's node modules (NODE_PATH), tested under Node.
run_wasm() {
    bash tools/install_deps.sh emscripten nodejs
    cmake --preset wasm >/dev/null
    NODE_PATH=/usr/share/nodejs cmake --build --preset wasm -j"$jobs" --target oxv_module
    node wasm/smoke_test.mjs build-wasm/web/oxv_module.mjs examples/sample.oxv
}

# Each processor's build and tests from its presets. The whole stage has
# cross_seconds: each step gets what is left of it.
cross_seconds=1200
run_cross() {
    bash tools/install_deps.sh g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user googletest locales
    local deadline=$((SECONDS + cross_seconds)) processor
    within_deadline() { timeout $((deadline > SECONDS ? deadline - SECONDS : 1)) "$@"; }
    for processor in aarch64 s390x; do
        cmake --preset "$processor" >/dev/null
        within_deadline cmake --build --preset "$processor" -j"$jobs"
        within_deadline ctest --preset "$processor" -j"$jobs"
    done
}

# The package is built and installed the way its users do (pip through the
# package's own backend, no network), into a venv that sees Debian's pytest
# and Dask; pip reuses the build directory the stage configured.
run_python_tests() {  # build directory
    local dir=$1 python=/usr/bin/python3
    bash tools/install_deps.sh pybind11-dev python3-dev python3-venv python3-pytest python3-dask python3-distributed \
        python3-mypy
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DOXVEX_TESTS=OFF -DOXV_WERROR=ON -DOXV_PYTHON=ON \
        -DPYTHON_EXECUTABLE="$python" >/dev/null
    cmake --build "$dir" -j"$jobs" --target oxvex oxvpack _oxv
    rm -rf "$dir/venv"
    "$python" -m venv --system-site-packages "$dir/venv"
    "$dir/venv/bin/python" -m pip install -q --no-index --config-settings build-dir="$PWD/$dir" ./python
    OXV_BUILD_DIR="$PWD/$dir" "$dir/venv/bin/python" -m pytest -q -rs python/tests
}

# oxvmount (libfuse 3 and fusermount3 come with every stage) and its tests.
run_mount_tests() {
    bash tools/install_deps.sh python3-pytest
    configure "${release[@]}"
    cmake --build build -j"$jobs" --target oxvmount oxvex oxvpack
    OXV_BUILD_DIR="$PWD/build" timeout 600 /usr/bin/python3 -m pytest -q -rs -p no:cacheprovider tests/mount
}

# The release build makes the benchmarks' programs too, so that they cannot
# go stale.
release=(build Release -DOXVEX_SANITIZE=OFF -DOXVEX_BENCH=ON)
run_stage() {  # stage
    case $1 in
        release) run_configuration "${release[@]}" ;;
        asan) run_configuration build-asan Debug -DOXVEX_SANITIZE=ON -DOXV_VERIFY_AHEAD=ON ;;
        portable) run_configuration build-portable Release -DOXV_PORTABLE_EXTRACTION=ON ;;
        tsan) run_threaded_tests build-tsan ;;
        mount) run_mount_tests ;;
        wasm) run_wasm ;;
        cross) run_cross ;;
        windows) timeout --kill-after=30 600 bash tests/windows/run_stage.sh subset ;;
        windows-full) timeout --kill-after=30 1500 bash tests/windows/run_stage.sh full ;;
        python) run_python_tests build-python ;;
        dist)
            OXV_WINDOWS_ZIP=if-built timeout 15m bash scripts/release.sh build-dist/dist
            timeout 10m bash tests/release/release_test.sh build-dist/dist
            ;;
        web)
            configure "${release[@]}"
            cmake --build build -j"$jobs" --target oxvex oxvpack
            bash web/test.sh build
            ;;
    esac
}

# Every stage asked for runs, whatever an earlier one gave; each stage stops
# at its own first failure (a subshell with errexit of its own), and the
# summary at the end names each stage's result and time.
summary=()
failed=0
for stage in "${stages[@]}"; do
    started=$SECONDS
    set +e
    (set -e; run_stage "$stage")
    status=$?
    set -e
    result=passed
    if [ "$status" -ne 0 ]; then
        result="FAILED (status $status)"
        failed=1
    fi
    summary+=("$(printf '%-9s %s in %d s' "$stage" "$result" $((SECONDS - started)))")
done
echo "run_tests.sh stages:"
printf '  %s\n' "${summary[@]}"
exit "$failed"
