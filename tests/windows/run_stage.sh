#!/usr/bin/env bash
# The windows stages of run_tests.sh: builds with MinGW-w64 (build-windows/,
# the windows preset, as the zip ships it), runs the Windows tests under
# wine, then compares the Windows program with the native one (build/) over
# generated archives and hostile names (compare_with_native.sh). Wine's
# prefix lives in the build tree; one server is started first and stopped
# last, so that no test waits for it to start or to exit.
#
#   bash tests/windows/run_stage.sh          the subset CI runs: the Windows
#       host's tests (windows_tests), the comparison over the sample, the
#       generated archives and 2 mutants of each, the hostile names and the
#       interrupted extractions
#   bash tests/windows/run_stage.sh full     everything: the decode core's and
#       format tests under wine too, every mutant, and a C program built
#       against the release zip's DLL
set -euo pipefail
cd "$(dirname "$0")/../.."
mode=${1:-subset}
case $mode in
    subset) windows_tests=(windows_tests) mutants=2 ;;
    full) windows_tests=(windows_tests core_tests format_tests) mutants=8 ;;
    *) echo "run_stage.sh: unknown mode $mode (subset or full)" >&2; exit 2 ;;
esac
bash tools/install_deps.sh cmake make g++ libgtest-dev g++-mingw-w64-x86-64 wine wine64 unzip

# The native side: what release leaves in build/, or just these two targets.
[ -f build/CMakeCache.txt ] || cmake --preset release >/dev/null
cmake --build build -j2 --target oxvex oxvpack make_windows_cases
cmake --preset windows >/dev/null
cmake --build build-windows -j2 --target oxvex oxvpack "${windows_tests[@]}"

export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
wine wineboot >/dev/null 2>&1 </dev/null
# A server that stays until killed; one left by wineboot serves as well.
wineserver -p >/dev/null 2>&1 || true

# A host's link to a directory, which wine shows as a reparse point.
links=build-windows/host-links
rm -rf "$links"
mkdir -p "$links/target"
ln -s target "$links/link"
export OXV_TEST_HOST_LINKS="Z:$(realpath "$links" | tr / '\\')"
# ctest waiting on a wine program's output has hung once in a while: each
# test is capped and tried again once after a time-out.
test_names=$(IFS='|'; echo "${windows_tests[*]}")
ctest --test-dir build-windows --output-on-failure -j2 --timeout 120 --repeat after-timeout:2 -R "^($test_names)\$"
bash tests/windows/compare_with_native.sh build build-windows build-windows/compared "$mutants"
[ "$mode" = full ] || exit 0

# The release zip, and a C program built against its DLL as a user would:
# it extracts the sample through oxv.dll to the sample's own bytes.
bash scripts/windows_zip.sh build-windows/zip
unpacked=build-windows/zip/unpacked
rm -rf "$unpacked"
mkdir -p "$unpacked"
(cd "$unpacked" && unzip -q ../oxvex-*-windows-x86_64.zip)
kit=$(echo "$unpacked"/oxvex-*-windows-x86_64)
x86_64-w64-mingw32-gcc-posix -std=c99 -Wall -Wextra -Werror -I"$kit/include" examples/list_and_extract.c \
    -L"$kit/lib" -loxv -o "$kit/bin/list_and_extract.exe"
rm -rf "$unpacked/extracted"
mkdir -p "$unpacked/extracted"
wine "$kit/bin/list_and_extract.exe" examples/sample.oxv "$unpacked/extracted" | tr -d '\r'
diff -r examples/sample "$unpacked/extracted"
echo "the zip's DLL extracts the sample: 1 passed, 0 failed"
