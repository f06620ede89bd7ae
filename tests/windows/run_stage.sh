#!/usr/bin/env bash
# The windows stage of run_tests.sh: builds the programs, the library and its
# Windows tests with MinGW-w64 (build-windows/), runs those tests under wine,
# then compares the Windows program with the native one (build/) over the
# generated archives and hostile names (compare_with_native.sh). Wine's
# prefix lives in the build tree; its server is started first and stopped
# last, so that no test waits for it to start or to exit.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
bash tools/install_deps.sh g++-mingw-w64-x86-64 wine wine64

cmake --preset release >/dev/null
cmake --build build -j"$jobs" --target oxvex make_windows_cases
cmake --preset windows >/dev/null
cmake --build build-windows -j"$jobs" --target oxvex oxvpack oxv core_tests format_tests windows_tests

export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all
wineserver -p >/dev/null 2>&1
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot >/dev/null 2>&1 </dev/null

# A host's link to a directory, which wine shows as a reparse point.
links=build-windows/host-links
rm -rf "$links"
mkdir -p "$links/target"
ln -s target "$links/link"
export OXV_TEST_HOST_LINKS="Z:$(realpath "$links" | tr / '\\')"
ctest --test-dir build-windows --output-on-failure --timeout 300
bash tests/windows/compare_with_native.sh build build-windows build-windows/compared
