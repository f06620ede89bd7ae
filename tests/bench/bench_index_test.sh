#!/usr/bin/env bash
# Fails when bench/README.md, the index of the benchmarks, leaves out a file
# of bench/, or when a benchmark script does not parse.
# Usage: bench_index_test.sh BENCH_DIR
set -uo pipefail
bench=$1
failures=0
for file in "$bench"/*; do
    name=$(basename "$file")
    case $name in README.md | CMakeLists.txt | corpus.sha256) continue ;; esac
    if ! grep -qF "\`$name\`" "$bench/README.md"; then
        echo "bench/README.md does not name $name"
        failures=$((failures + 1))
    fi
    if [[ $name == *.sh ]] && ! bash -n "$file"; then
        echo "$name does not parse"
        failures=$((failures + 1))
    fi
done
[[ $failures -eq 0 ]]
