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
cmake --build build-windows -j"$jobs" --target oxvex oxv core_tests format_tests windows_tests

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
ctest --test-dir build-windows --output-on-failure --timeout 300
bash tests/windows/compare_with_native.sh build build-windows build-windows/compared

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
