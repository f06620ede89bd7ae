"""The manifest of a collection, on a Dask LocalCluster of two workers and
on local processes, checked against the program's JSON listing."""

import json
import os
import re
import subprocess

import pytest

import oxv.collection
from conftest import cp437_damaged_archive, mixed_bytes, pack, tool, write_files


@pytest.fixture(scope="module")
def collection(tmp_path_factory):
    """A tree of archives: healthy ones of every method, one whose second
    entry's data are damaged and one cut short, and a file that is no
    archive."""
    root = tmp_path_factory.mktemp("collection")
    for number in range(10):
        files = {f"dir{number}/a{i}.bin": mixed_bytes(1000 * (i + 1) * (number + 1), seed=number * 10 + i)
                 for i in range(3)}
        write_files(root / "in" / str(number), files)
        pack(root / "tree" / f"sub{number % 3}" / f"arc{number}.OXV", root / "in" / str(number), "-m",
             str(number % 5))
    damaged = bytearray((root / "tree" / "sub1" / "arc1.OXV").read_bytes())
    with oxv.open(bytes(damaged)) as archive:
        second = archive.entries()[1]
    damaged[second.offset + 60] ^= 0x55
    (root / "tree" / "sub1" / "arc1.OXV").write_bytes(bytes(damaged))
    whole = (root / "tree" / "sub2" / "arc2.OXV").read_bytes()
    (root / "tree" / "sub2" / "arc2.OXV").write_bytes(whole[:len(whole) * 2 // 3])
    (root / "tree" / "not.oxv").write_bytes(b"no archive here" * 10)
    (root / "tree" / "readme.txt").write_bytes(b"not scanned")
    return root / "tree"


def json_listing(archive):
    result = subprocess.run([tool("oxvex"), "--salvage", "--json", "l", archive], capture_output=True, text=True)
    return json.loads(result.stdout) if result.stdout else None


def check_against_the_listing(rows, archives):
    by_archive = {}
    for row in rows:
        by_archive.setdefault(row["archive"], []).append(row)
    assert list(by_archive) == archives
    entry_keys = ["path", "original_size", "compressed_size", "method", "crc", "date"]
    for archive, archive_rows in by_archive.items():
        listing = json_listing(archive)
        if listing is None:  # no archive at all
            assert [row["kind"] for row in archive_rows] == ["archive"]
            assert archive_rows[0]["verdict"] == "not_an_archive"
            continue
        entries = [row for row in archive_rows if row["kind"] == "entry"]
        assert [[row[key] for key in entry_keys] for row in entries] == [
            [entry[key] for key in entry_keys] for entry in listing["entries"]], archive
        damage = [(row["offset"], row["length"], row["reaches_end"]) for row in archive_rows
                  if row["kind"] == "damage"]
        assert damage == [(region["offset"], region["length"], region["reaches_end"])
                          for region in listing.get("damage", [])], archive


def test_the_manifest_on_a_dask_cluster_of_two_workers_matches_the_listing(collection, tmp_path):
    distributed = pytest.importorskip("dask.distributed")
    archives = oxv.collection.find_archives(collection)
    assert [path.rsplit("/", 1)[-1] for path in archives] == [
        "not.oxv", "arc0.OXV", "arc3.OXV", "arc6.OXV", "arc9.OXV", "arc1.OXV", "arc4.OXV", "arc7.OXV", "arc2.OXV",
        "arc5.OXV", "arc8.OXV"]
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, host="127.0.0.1", dashboard_address=None,
                                  processes=True) as cluster, distributed.Client(cluster) as client:
        count = oxv.collection.write_manifest(collection, tmp_path / "manifest.jsonl", client=client, batch_size=2)
    rows = [json.loads(line) for line in (tmp_path / "manifest.jsonl").read_text().splitlines()]
    assert count == len(rows) and all(list(row) == list(oxv.collection.ROW_FIELDS) for row in rows)
    check_against_the_listing(rows, archives)
    verdicts = {(row["archive"].rsplit("/", 1)[-1], row["kind"], row["verdict"]) for row in rows}
    assert ("arc1.OXV", "entry", "crc_error") in verdicts or ("arc1.OXV", "entry", "damaged") in verdicts
    assert ("arc2.OXV", "damage", "read_failure") in verdicts
    assert ("arc0.OXV", "entry", "ok") in verdicts

    # The same scan on local processes gives the same manifest.
    assert list(oxv.collection.scan(collection, processes=2)) == rows


def test_a_batch_reads_each_archive_as_if_alone(collection):
    # One Archive object is reopened on each archive of a batch: nothing of
    # an archive (entries, damage, a failure to open) may carry over.
    names = ["sub1/arc1.OXV", "not.oxv", "sub2/arc2.OXV", "sub0/arc0.OXV", "sub1/arc1.OXV", "not.oxv"]
    archives = [(name, str(collection / name)) for name in names]
    alone = [row for name, path in archives for row in oxv.collection.scan_archive(path, shown_as=name)]
    assert oxv.collection._scan_batch(archives, salvage=True, test=True) == alone
    assert {row["kind"] for row in alone} == {"entry", "damage", "archive"}


def test_a_scan_opens_regular_files_only(tmp_path):
    # A FIFO nobody writes to, and a link to an endless device, would hang
    # the scan: each is a row with its error, as is a name that went away.
    os.mkfifo(tmp_path / "fifo.oxv")
    os.symlink("/dev/zero", tmp_path / "zero.oxv")
    os.symlink("nowhere", tmp_path / "gone.oxv")
    rows = list(oxv.collection.scan(tmp_path, processes=1))
    assert [(row["archive"], row["kind"], row["verdict"]) for row in rows] == [
        (str(tmp_path / name), "archive", "cannot_open") for name in ("fifo.oxv", "gone.oxv", "zero.oxv")]
    assert "not a regular file" in rows[0]["message"] and "No such file" in rows[1]["message"]


# Entries under code page 437 names whose data fail: with salvage each has
# its row and the library's sentence naming it; without, the bad code that
# ends the walk is the archive's row.
@pytest.mark.parametrize("salvage, expected", [
    (True, [("entry", "Über.txt", "crc_error", r"CRC error in entry Über\.txt at offset \d+"),
            ("entry", "naïve.txt", "ok", None),
            ("entry", "Ärger.bin", "damaged", r"Bad Huffman code in entry Ärger\.bin at offset \d+")]),
    (False, [("archive", None, "bad_huffman_code", r"Bad Huffman code in entry Ärger\.bin at offset \d+")]),
])
def test_the_manifest_of_damage_under_code_page_437_names(tmp_path, salvage, expected):
    path, _ = cp437_damaged_archive(tmp_path)
    count = oxv.collection.write_manifest([path], tmp_path / "manifest.jsonl", salvage=salvage, processes=1)
    rows = [json.loads(line) for line in (tmp_path / "manifest.jsonl").read_text(encoding="utf-8").splitlines()]
    assert count == len(rows) == len(expected)
    for row, (kind, entry, verdict, message) in zip(rows, expected):
        assert (row["kind"], row["path"], row["verdict"]) == (kind, entry, verdict)
        assert row["message"] is None if message is None else re.fullmatch(message, row["message"]), row


def test_batches_keep_the_order_and_shrink_toward_the_end():
    # Paths that do not exist weigh the same, as the workers may see files
    # the client does not.
    archives = [(f"a{i}.oxv", f"/nonexistent/a{i}.oxv") for i in range(1000)]
    for threads in (1, 2, 16):
        sizes = []
        for batch in oxv.collection._batches(archives, threads, None):
            assert batch == archives[sum(sizes):sum(sizes) + len(batch)]
            sizes.append(len(batch))
        assert sum(sizes) == len(archives) and max(sizes) <= 256, threads
        assert sizes[-1] <= sizes[0] // 2 and sorted(sizes, reverse=True) == sizes, threads
    assert [len(batch) for batch in oxv.collection._batches(archives, 2, 300)] == [300, 300, 300, 100]
    assert oxv.collection._batches([], 2, None) == []
    with pytest.raises(ValueError):
        list(oxv.collection.scan([], batch_size=0))


def test_the_manifest_as_parquet(collection, tmp_path):
    parquet = pytest.importorskip("pyarrow.parquet")
    count = oxv.collection.write_manifest(collection, tmp_path / "manifest.parquet", processes=1)
    table = parquet.read_table(tmp_path / "manifest.parquet")
    assert table.num_rows == count and table.column_names == list(oxv.collection.ROW_FIELDS)
