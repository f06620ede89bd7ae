"""A large entry decoded into fresh memory, each run a process of its own so
that every run meets fresh pages: C's oxv_archive_extract_to_memory against
its peer, the bytes grown into a realloc'd buffer as the call did before
(memory_read), and Python's archive.read with the module of this tree
against the module of a base revision, whose read() kept its own page
machinery. Runs every case once a turn, in TURNS turns, and prints each
case's median, its ratio to its peer, and the load average before and after.
    python3 bench/memory_read_bench.py MEMORY_READ BASE_MODULE_DIR MODULE_DIR TURNS ARCHIVE...
"""

import os
import statistics
import subprocess
import sys

PYTHON = "/usr/bin/python3"
# The seconds from open to the first entry's bytes, inside the process.
READ = """import sys, time, oxv
start = time.perf_counter()
with oxv.open(sys.argv[1]) as opened:
    for entry in opened:
        opened.read(entry)
        break
print(time.perf_counter() - start)"""


def seconds(command, env=None):
    return float(subprocess.run(command, check=True, capture_output=True, text=True, env=env).stdout)


def main():
    memory_read, base_modules, modules, turns, archives = (sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]),
                                                           sys.argv[5:])
    env = {name: {**os.environ, "PYTHONPATH": path} for name, path in (("base", base_modules), ("this", modules))}
    cases = {
        "C growing (peer)": lambda archive: seconds([memory_read, "growing", archive]),
        "C extract_to_memory": lambda archive: seconds([memory_read, "memory", archive]),
        "Python read, base (peer)": lambda archive: seconds([PYTHON, "-c", READ, archive], env["base"]),
        "Python read, this tree": lambda archive: seconds([PYTHON, "-c", READ, archive], env["this"]),
    }
    load_before = os.getloadavg()[0]
    times = {(archive, case): [] for archive in archives for case in cases}
    for turn in range(turns + 1):  # the first turn warms up
        for archive in archives:
            for case, run in cases.items():
                took = run(archive)
                if turn:
                    times[archive, case].append(took)
    print(f"medians of {turns} turns; load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after")
    for archive in archives:
        medians = {case: statistics.median(times[archive, case]) for case in cases}
        print(archive)
        for case, peer in (("C extract_to_memory", "C growing (peer)"),
                           ("Python read, this tree", "Python read, base (peer)")):
            print(f"  {peer:26} {medians[peer] * 1e3:7.1f} ms   {case:22} {medians[case] * 1e3:7.1f} ms"
                  f"   ratio {medians[case] / medians[peer]:.3f}")


if __name__ == "__main__":
    main()
