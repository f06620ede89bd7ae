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
cmake --build "$build" -j"$(nproc)" --target fuzz_archive_walk_replay fuzz_decode_table_replay \
      fuzz_huffman_decoder_replay fuzz_fast_decoder_replay >/dev/null
find "$build" -name '*.gcda' -delete
for target in fuzz_archive_walk fuzz_decode_table fuzz_huffman_decoder fuzz_fast_decoder; do
    "$build/fuzz/${target}_replay" "fuzz/corpus/$target" "fuzz/regressions/$target" ${1:+"$1/$target"}
done
objects=$(find "$build/CMakeFiles/oxvex_core.dir/src" -name '*.gcda')
( cd "$build" && gcov -n $objects 2>/dev/null ) |
    awk '/^File .*src\//{file=$2} /^Lines executed/ && file {split($2,a,"%"); split($4,b," ");
         pct=substr($2,10); gsub("executed:","",pct); n=$NF; covered=pct*n/100; total+=n; hit+=covered;
         printf "%-40s %s of %d lines\n", file, pct, n; file=""}
         END {printf "total: %.1f%% of %d lines\n", 100*hit/total, total}'
