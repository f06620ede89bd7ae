#!/usr/bin/env bash
# Builds oxvex, oxvpack and the library, and runs oxvex on the bundled sample archive: a listing, then a test.
set -euo pipefail
cd "$(dirname "$0")"
bash tools/install_deps.sh cmake g++ make
cmake -S . -B build-sample -DCMAKE_BUILD_TYPE=Release -DOXVEX_TESTS=OFF >/dev/null
cmake --build build-sample -j"$(nproc)"
./build-sample/oxvex l examples/sample.oxv
./build-sample/oxvex t examples/sample.oxv
