"""archive.read timed inside Python against `oxvex -j 1 -q t` as a whole
process, in TURNS turns, each running every case once, so that a slower
spell of the machine falls on all of them alike. The Python time runs from
oxv.open to the last entry's bytes: the interpreter's own start is left out,
as a program reading archives pays it once. Prints each case's median and
its ratio to oxvex's.
    python3 bench/python_read_bench.py OXVEX TURNS ARCHIVE...
"""

import statistics
import subprocess
import sys
import time

import oxv


def oxvex_time(oxvex, archive):
    start = time.perf_counter()
    subprocess.run([oxvex, "-j", "1", "-q", "t", archive], check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def read_time(archive, threads):
    start = time.perf_counter()
    with oxv.open(archive, threads=threads) as opened:
        for entry in opened:
            opened.read(entry)
    return time.perf_counter() - start


def main():
    oxvex, turns, archives = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
    cases = {(archive, kind): [] for archive in archives for kind in ("oxvex", 1, None)}
    for turn in range(turns + 1):  # the first turn warms up
        for archive in archives:
            for kind in ("oxvex", 1, None):
                took = oxvex_time(oxvex, archive) if kind == "oxvex" else read_time(archive, kind)
                if turn:
                    cases[archive, kind].append(took)
    print(f"archive.read inside Python / oxvex -j 1 -q t, medians of {turns} turns:")
    for archive in archives:
        oxvex_median = statistics.median(cases[archive, "oxvex"])
        one, auto = (statistics.median(cases[archive, kind]) for kind in (1, None))
        print(f"{archive:16} oxvex {oxvex_median * 1e3:6.1f} ms   threads=1 {one * 1e3:6.1f} ms {one / oxvex_median:.3f}"
              f"   threads=None {auto * 1e3:6.1f} ms {auto / oxvex_median:.3f}")


if __name__ == "__main__":
    main()
