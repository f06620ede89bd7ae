#!/usr/bin/env bash
# Line coverage of src/ reached by replaying the committed fuzz corpora (and,
# if given, more corpus directories per target: DIR/<target>/...).
#   bash fuzz/coverage.sh [EXTRA_CORPUS_ROOT]
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install_deps.sh cmake g++ make
build=build-coverage
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DOXVEX_TESTS=ON \
      -DCMAKE_CXX_FLAGS="--coverage -O0" -DCMAKE_EXE_LINKER_FLAGS="--coverage" >/dev/null
mapfile -t targets <"$build/fuzz/targets.txt"
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/%/_replay}" >/dev/null
find "$build" -name '*.gcda' -delete
for target in "${targets[@]}"; do
    "$build/fuzz/${target}_replay" "fuzz/corpus/$target" "fuzz/regressions/$target" ${1:+"$1/$target"}
done
objects=$(find "$(pwd)/$build/CMakeFiles/oxv_core_objects.dir/src" "$(pwd)/$build/CMakeFiles/oxv_posix_objects.dir/src" \
          "$(pwd)/$build/CMakeFiles/oxvex_front.dir/src" \
          -name '*.gcda')
( cd "$build" && gcov -n $objects 2>/dev/null ) | python3 -c '
import re, sys
total = hit = 0
file = None
for line in sys.stdin:
    m = re.match(r"File .(.*/src/.*).$", line.strip())
    if m:
        file = m.group(1)
        continue
    m = re.match(r"Lines executed:([0-9.]+)% of ([0-9]+)", line.strip())
    if m and file:
        pct, n = float(m.group(1)), int(m.group(2))
        total += n
        hit += pct * n / 100
        name = file[file.index("/src/") + 5:]
        print(f"{name:32} {pct:6.1f}% of {n} lines")
        file = None
print(f"total: {100 * hit / total:.1f}% of {total} lines of src/")
'
