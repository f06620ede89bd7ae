#!/usr/bin/env bash
# Makes the Windows release zip in OUTDIR: the programs oxvex.exe and
# oxvpack.exe (linked statically, needing no MinGW DLL), their manuals and
# the library's as text, and liboxv as a DLL with its import library, a
# static library, the headers, the CMake package and pkg-config files, as
# `cmake --install` lays them out.
# Builds with the windows preset (build-windows/) unless it is built already.
#
#   bash scripts/windows_zip.sh OUTDIR     -> OUTDIR/oxvex-VERSION-windows-x86_64.zip
set -euo pipefail
out=$(mkdir -p "${1:?usage: windows_zip.sh OUTDIR}" && cd "$1" && pwd)
cd "$(dirname "$0")/.."
bash tools/install_deps.sh cmake make g++-mingw-w64-x86-64 groff-base bsdextrautils zip

cmake --preset windows >/dev/null
cmake --build build-windows -j"$(nproc)" --target oxvex oxvpack oxv oxv_static
version=$(sed -n 's/^project(oxvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=oxvex-$version-windows-x86_64
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
cmake --install build-windows --prefix "$staging/$name" >/dev/null

# The manuals as plain text with CR LF line ends, for any Windows editor; the
# pages behind each C function's name only point to liboxv(3).
rm -rf "$staging/$name/share/man"
mkdir -p "$staging/$name/doc"
for page in doc/oxvex.1 doc/oxvpack.1 doc/liboxv.3; do
    groff -man -Tascii -P-c "$page" 2>/dev/null | col -b | sed 's/$/\r/' \
        >"$staging/$name/doc/$(basename "${page%.*}").txt"
done
rm -rf "$staging/$name/share"
cp README.md "$staging/$name/README.md"

rm -f "$out/$name.zip"
(cd "$staging" && zip -qr9 "$out/$name.zip" "$name")
echo "$out/$name.zip"
