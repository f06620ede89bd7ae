"""The manifest scan of a collection on a Dask LocalCluster of 2 workers
against one of 1 worker, and beside it the same scan on plain processes, 2
against 1: what two processes gain on this machine at the time, which bounds
what two workers can gain. The clusters and process pools are started first,
then TURNS turns, each scanning on all four. Prints the medians and the
ratios 1 / 2.
    python3 bench/collection_bench.py COLLECTION TURNS
"""

import concurrent.futures
import functools
import os
import statistics
import sys
import time

from dask.distributed import Client, LocalCluster

import oxv.collection


def scan_on_cluster(client, collection):
    return sum(1 for _ in oxv.collection.scan(collection, client=client))


def scan_on_pool(pool, processes, archives):
    # The batches a scan deals out to that many processes: the archives
    # differ in cost, and equal shares by count would leave one process
    # idle while the other finishes.
    scan = functools.partial(oxv.collection._scan_batch, salvage=True, test=True)
    return sum(len(rows) for rows in pool.map(scan, oxv.collection._batches(archives, processes, None)))


def main():
    collection, turns = sys.argv[1], int(sys.argv[2])
    archives = [(path, os.path.abspath(path)) for path in oxv.collection.find_archives(collection)]
    clusters = {workers: LocalCluster(n_workers=workers, threads_per_worker=1, host="127.0.0.1",
                                      dashboard_address=None) for workers in (1, 2)}
    clients = {workers: Client(cluster) for workers, cluster in clusters.items()}
    pools = {processes: concurrent.futures.ProcessPoolExecutor(max_workers=processes) for processes in (1, 2)}
    runs = {("dask", count): functools.partial(scan_on_cluster, client, collection)
            for count, client in clients.items()}
    runs.update({("plain", count): functools.partial(scan_on_pool, pool, count, archives)
                 for count, pool in pools.items()})
    times = {run: [] for run in runs}
    rows = set()
    for turn in range(turns + 1):  # the first turn warms up
        for run, scan in runs.items():
            start = time.perf_counter()
            rows.add(scan())
            if turn:
                times[run].append(time.perf_counter() - start)
    medians = {run: statistics.median(values) for run, values in times.items()}
    print(f"{len(archives)} archives, {rows} rows")
    for kind, unit in (("dask", "workers"), ("plain", "processes")):
        one, two = medians[kind, 1], medians[kind, 2]
        print(f"{kind}: 1 {unit} {one:.3f} s, 2 {unit} {two:.3f} s, 1 / 2 = {one / two:.3f}")
    for client in clients.values():
        client.close()
    for cluster in clusters.values():
        cluster.close()
    for pool in pools.values():
        pool.shutdown()


if __name__ == "__main__":  # the workers' processes import this module again
    main()
