"""Collections of OXV archives: a manifest with one row per entry, made on
a Dask cluster or on local processes.

    from dask.distributed import Client
    import oxv.collection
    oxv.collection.write_manifest("archives/", "manifest.jsonl", client=Client("tcp://scheduler:8786"))

The same call without ``client`` runs on the processes of this machine. With
a client, every worker opens the archives by their absolute paths: on a
cluster of several machines they must see the same files (a shared file
system). The manifest is JSON Lines, or Parquet when the output's name ends
in ``.parquet`` (which needs pyarrow).

Each row is a dict with the keys of ``ROW_FIELDS``:

- ``archive``: the archive's path, as found or given;
- ``kind``: ``"entry"``, ``"damage"`` (a stretch salvage passed over) or
  ``"archive"`` (the archive could not be read: the row carries why);
- ``index``, ``path``, ``original_size``, ``compressed_size``, ``method``,
  ``crc`` (8 hex digits), ``date`` (ISO 8601, as stored, or None): the
  entry's, as ``oxvex --json l`` lists them;
- ``verdict``: for an entry, what became of it in the words of ``oxvex
  --json`` (``"ok"``, ``"crc_error"``, ``"damaged"``, ``"unsupported"``,
  ``"encrypted"``, ``"too_large"``: ``oxv.Error.outcome``), None when not
  tested; for damage and an archive that cannot be read, the library's name
  of the error (``header_crc``, ``not_an_archive``, ``cannot_open``, ...:
  ``oxv.Error.name``);
- ``message``: the library's text of that error;
- ``offset``: where the entry's header or the damage starts in the archive;
  ``length`` and ``reaches_end``: the damage's.
"""

from __future__ import annotations

import collections
import concurrent.futures
import functools
import itertools
import json
import os
import stat
from typing import Any, Deque, Dict, Iterable, Iterator, List, Optional, Tuple, Union

import oxv
from oxv import _oxv

Row = Dict[str, Any]
PathLike = Union[str, "os.PathLike[str]"]

ROW_FIELDS = ("archive", "kind", "index", "path", "original_size", "compressed_size", "method", "crc", "date",
              "verdict", "message", "offset", "length", "reaches_end")


def find_archives(collection: Union[PathLike, Iterable[PathLike]]) -> List[str]:
    """The archives of a collection: the files named ``*.oxv`` (in any case)
    below a directory, in sorted order, or the paths of a list as given."""
    if isinstance(collection, (str, os.PathLike)):
        root = os.fspath(collection)
        if not os.path.isdir(root):
            return [root]
        found = []
        for directory, subdirectories, files in os.walk(root):
            subdirectories.sort()
            found.extend(os.path.join(directory, name) for name in sorted(files)
                         if _oxv.is_archive_file_name(os.fsencode(name)))
        return found
    return [os.fspath(path) for path in collection]


def _row(archive: str, kind: str, **fields: Any) -> Row:
    row: Row = dict.fromkeys(ROW_FIELDS)
    row.update(archive=archive, kind=kind, **fields)
    return row


def _verdict(error: Optional[oxv.Error]) -> Tuple[str, Optional[str]]:
    """An entry's verdict in the program's words, and the library's sentence."""
    if error is None:
        return "ok", None
    return error.outcome, str(error)


def scan_archive(path: PathLike, *, shown_as: Optional[str] = None, salvage: bool = True,
                 test: bool = True) -> List[Row]:
    """The manifest rows of one archive: its entries (each tested, when test
    is true) and the damage salvage passed over, in the archive's order; or
    one row of kind "archive" when it cannot be read. shown_as is the
    archive's path in the rows (by default path)."""
    return _scan_batch([(shown_as if shown_as is not None else os.fspath(path), path)], salvage, test)


def _archive_rows(archive: oxv.Archive, name: str, test: bool) -> List[Row]:
    verdicts = {result.entry.index: _verdict(result.error) for result in archive.test()} if test else {}
    rows = []
    for entry in archive:
        verdict, message = verdicts.get(entry.index, (None, None))
        rows.append(_row(name, "entry", index=entry.index, path=entry.path, original_size=entry.size,
                         compressed_size=entry.compressed_size, method=entry.method, crc=f"{entry.crc:08X}",
                         date=entry.datetime.isoformat() if entry.datetime else None, verdict=verdict,
                         message=message, offset=entry.offset))
    rows += [_row(name, "damage", verdict=region.reason, offset=region.offset, length=region.length,
                  reaches_end=region.reaches_end) for region in archive.damage]
    return sorted(rows, key=lambda row: row["offset"])


def _not_a_file(name: str, path: PathLike) -> Optional[Row]:
    """The row of a path that is no regular file (a FIFO, a device, a link to
    one), which a scan never opens: reading a FIFO no one writes, or
    /dev/zero, would never end. None for a regular file."""
    try:
        if stat.S_ISREG(os.stat(path).st_mode):
            return None
        message = f"Can't open {name}: not a regular file"
    except OSError as error:
        message = f"Can't open {name}: {error.strerror}"
    return _row(name, "archive", verdict="cannot_open", message=message)


def _scan_batch(archives: List[Tuple[str, PathLike]], salvage: bool, test: bool) -> List[Row]:
    """The rows of the archives, each given as (name in the rows, path). One
    Archive object is opened on each in turn: it keeps its decode buffers
    from archive to archive."""
    rows: List[Row] = []
    archive: Optional[oxv.Archive] = None
    try:
        for name, path in archives:
            refused = _not_a_file(name, path)
            if refused is not None:
                rows.append(refused)
                continue
            try:
                if archive is None:
                    archive = oxv.open(path, salvage=salvage)
                else:
                    archive._reopen(path)
                rows += _archive_rows(archive, name, test)
            except oxv.Error as error:
                rows.append(_row(name, "archive", verdict=error.name, message=str(error)))
    finally:
        if archive is not None:
            archive.close()
    return rows


class _Parcel:
    """A value that goes to or comes from a task on the cluster as one
    pickled object. Dask walks a list or dict item by item on the client,
    the scheduler and the worker (looking for futures inside, measuring and
    serializing each item): for hundreds of archives or rows per task that
    walk costs a good part of what scanning them costs."""

    __slots__ = ("value",)

    def __init__(self, value: Any) -> None:
        self.value = value


def _scan_parcel(archives: _Parcel, salvage: bool, test: bool) -> _Parcel:
    return _Parcel(_scan_batch(archives.value, salvage, test))


# Each archive counts for this many bytes more than its size: opening and
# walking it costs something however small it is.
_ARCHIVE_OVERHEAD = 64 << 10
# A batch holds at least this many bytes of archives, and at least an
# eighth of a thread's share of the collection: each task costs the cluster
# some milliseconds of its own. It holds at most this many archives, so that
# a large collection streams and no task holds too many rows.
_SMALLEST_BATCH = 1 << 20
_MOST_ARCHIVES_PER_BATCH = 256


def _weight(path: str) -> int:
    try:
        return _ARCHIVE_OVERHEAD + os.stat(path).st_size
    except OSError:  # the workers may see files this machine does not
        return _ARCHIVE_OVERHEAD


def _batches(archives: List[Tuple[str, str]], threads: int,
             batch_size: Optional[int]) -> List[List[Tuple[str, str]]]:
    # By default batches shrink as the collection is dealt out: each holds
    # about a share of what is left for twice the threads. The first batches
    # are large and the last ones small, so that a thread that finishes
    # early takes up the rest instead of waiting on one that drew a large
    # batch last.
    if batch_size is not None:
        if batch_size < 1:
            raise ValueError("batch_size must be at least 1")
        return [archives[start:start + batch_size] for start in range(0, len(archives), batch_size)]
    weights = [_weight(absolute) for _, absolute in archives]
    remaining = sum(weights)
    smallest = max(_SMALLEST_BATCH, remaining // (8 * threads))
    batches: List[List[Tuple[str, str]]] = []
    start = 0
    while start < len(archives):
        # A rest too small to be worth a task of its own joins this batch.
        target = remaining if remaining < smallest * 3 // 2 else max(smallest, remaining // (2 * threads))
        end, held = start, 0
        while (end < len(archives) and end - start < _MOST_ARCHIVES_PER_BATCH
               and (held == 0 or held + weights[end] <= target)):
            held += weights[end]
            end += 1
        batches.append(archives[start:end])
        remaining -= held
        start = end
    return batches


def _rows_from_cluster(client: Any, threads: int, batches: List[List[Tuple[str, str]]], salvage: bool,
                       test: bool) -> Iterator[Row]:
    # Batches are queued a bounded number ahead, so that the scheduler never
    # holds a whole large collection, and their results are fetched in
    # groups, since every fetch is a round trip through the scheduler.
    group = 4 * threads
    remaining = iter(batches)
    pending: Deque[Any] = collections.deque()

    def queue(count: int) -> None:
        more = list(itertools.islice(remaining, count))
        if more:
            # One graph for them all, which the cluster starts in order,
            # larger batches first: each graph costs the client and the
            # scheduler some milliseconds.
            pending.extend(client.map(_scan_parcel, [_Parcel(batch) for batch in more], salvage=salvage,
                                      test=test, pure=False))

    queue(2 * group)
    while pending:
        fetched = [pending.popleft() for _ in range(min(group, len(pending)))]
        queue(len(fetched))
        for parcel in client.gather(fetched):
            yield from parcel.value
        for future in fetched:
            future.release()


def scan(collection: Union[PathLike, Iterable[PathLike]], *, client: Any = None, salvage: bool = True,
         test: bool = True, processes: Optional[int] = None, batch_size: Optional[int] = None) -> Iterator[Row]:
    """The manifest rows of every archive of the collection (see
    ``find_archives``), archive after archive in the collection's order.

    With a ``dask.distributed.Client``, batches of archives are tasks of its
    cluster; without one, they run on a pool of processes (processes of
    them, by default one per CPU). batch_size is the number of archives in a
    task; by default batches are large at first and small at the end (by
    the archives' sizes, up to 256 archives each), which keeps every thread
    busy until the end."""
    archives = [(path, os.path.abspath(path)) for path in find_archives(collection)]
    threads = max(1, sum(client.nthreads().values()) if client is not None else processes or os.cpu_count() or 1)
    batches = _batches(archives, threads, batch_size)
    if client is not None:
        yield from _rows_from_cluster(client, threads, batches, salvage, test)
        return
    scan_batch = functools.partial(_scan_batch, salvage=salvage, test=test)
    with concurrent.futures.ProcessPoolExecutor(max_workers=processes) as pool:
        for rows in pool.map(scan_batch, batches):
            yield from rows


def write_manifest(collection: Union[PathLike, Iterable[PathLike]], output: PathLike, **options: Any) -> int:
    """Scans the collection (``scan``'s options) into the manifest at output:
    JSON Lines, or Parquet when its name ends in ``.parquet``. Returns the
    number of rows."""
    rows = scan(collection, **options)
    if os.fspath(output).endswith(".parquet"):
        import pyarrow
        import pyarrow.parquet
        table = pyarrow.Table.from_pylist(list(rows))
        pyarrow.parquet.write_table(table, output)
        return table.num_rows
    count = 0
    with open(output, "w", encoding="utf-8") as manifest:
        for row in rows:
            manifest.write(json.dumps(row, ensure_ascii=False) + "\n")
            count += 1
    return count
