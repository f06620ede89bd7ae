"""The manifest scan of a collection on a Dask LocalCluster of 2 workers
against one of 1 worker: both clusters started first, then TURNS turns, each
scanning on both. Prints the medians and the ratio 1 worker / 2 workers.
    python3 bench/collection_bench.py COLLECTION TURNS
"""

import statistics
import sys
import time

from dask.distributed import Client, LocalCluster

import oxv.collection


def main():
    collection, turns = sys.argv[1], int(sys.argv[2])
    clusters = {workers: LocalCluster(n_workers=workers, threads_per_worker=1, host="127.0.0.1",
                                      dashboard_address=None) for workers in (1, 2)}
    clients = {workers: Client(cluster) for workers, cluster in clusters.items()}
    times = {1: [], 2: []}
    rows = set()
    for turn in range(turns + 1):  # the first turn warms up
        for workers, client in clients.items():
            start = time.perf_counter()
            rows.add(sum(1 for _ in oxv.collection.scan(collection, client=client)))
            if turn:
                times[workers].append(time.perf_counter() - start)
    one, two = statistics.median(times[1]), statistics.median(times[2])
    print(f"{len(oxv.collection.find_archives(collection))} archives, {rows} rows: 1 worker {one:.3f} s, "
          f"2 workers {two:.3f} s, 1 worker / 2 workers {one / two:.3f}")
    for client in clients.values():
        client.close()
    for cluster in clusters.values():
        cluster.close()


if __name__ == "__main__":  # the workers' processes import this module again
    main()
