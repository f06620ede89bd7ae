#!/usr/bin/env bash
# oxvmount against its peers, each measured in the same run
# (bench/mount_bench.py):
# - every file of an archive of the system's C headers (/usr/include, packed
#   once) read through a fresh mount and copied into a tmpfs with cp -r,
#   against `oxvex -p x` of the same archive into the same tmpfs, in turns:
#   the ratio of their median times (the aim is at most 1.5);
# - random 4 KiB reads in a 100 MiB entry (the benchmark corpus, method 1)
#   through the mount with its default cache, a first pass that decodes as
#   far as it reaches and a second that finds the cache filled, against the
#   same reads of the plain file: reads per second of each and their ratios,
#   and the mount's peak memory against the entry's size;
# - the first `ls` of a directory of 100,000 small archives through the
#   mount against `ls` of the directory itself: the ratio of their times,
#   and the mount's peak memory against its memory before the ls.
#   bash bench/run_mount_bench.sh [CORPUS_DIR]     (default /tmp/oxv-bench-corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
corpus_dir=${1:-/tmp/oxv-bench-corpus}
bash tools/install_deps.sh cmake g++ make pkg-config libfuse3-dev fuse3

source bench/bench_setup.sh
prepare_bench "$corpus_dir" oxvex oxvpack oxvmount
work=$(mktemp -d /dev/shm/oxv-mount-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/mount_bench.py" "$root/build-bench" "$corpus_dir" "$work"
