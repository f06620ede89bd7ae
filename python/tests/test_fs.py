"""oxv.fs, an archive as an fsspec file system: its files against what
`oxvex x` extracts, seeks against slices of them, damage, the protocol's
registration, archives that fsspec itself opens, and a Dask bag over a
collection."""

import os
import random
import subprocess
import sys
from pathlib import Path

import dask.bag
import fsspec
import pytest

import oxv
import oxv.fs

from conftest import cp437_damaged_archive, mixed_bytes, pack, tool, write_files

FILES = {
    "README.TXT": b"Read me first.\r\n" * 40,
    "DOCS/MANUAL.TXT": mixed_bytes(200_000, 2),
    "DOCS/DEEP/EMPTY.DAT": b"",
    "DATA/BIG.BIN": mixed_bytes(700_000, 3),
}


def extracted(archive, directory):
    """{path: bytes} of what `oxvex -p x` extracts from the archive."""
    Path(directory).mkdir(parents=True)
    subprocess.run([tool("oxvex"), "-p", "x", str(archive)], cwd=directory, stdout=subprocess.DEVNULL, check=False)
    return {str(path.relative_to(directory)): path.read_bytes() for path in Path(directory).rglob("*")
            if path.is_file()}


@pytest.fixture
def archive(tmp_path):
    write_files(tmp_path / "in", FILES)
    return pack(tmp_path / "a.oxv", tmp_path / "in", "-m", "1")


def test_every_file_reads_as_extracted(archive, tmp_path):
    expected = extracted(archive, tmp_path / "out")
    system = fsspec.filesystem("oxv", fo=str(archive))
    assert sorted(system.find("/")) == sorted(expected)
    assert {name: system.cat(name) for name in system.find("/")} == expected
    assert system.ls("/") == ["DATA/", "DOCS/", "README.TXT"]
    assert system.info("DOCS/DEEP")["type"] == "directory"
    assert system.info("DATA/BIG.BIN")["size"] == len(FILES["DATA/BIG.BIN"])
    assert system.glob("*.TXT") == ["README.TXT"]
    assert sorted(system.glob("DOCS/*")) == ["DOCS/DEEP/", "DOCS/MANUAL.TXT"]  # directories as fsspec's zip names them
    with pytest.raises(FileNotFoundError):
        system.info("MISSING.TXT")


def test_reads_after_seeks_are_slices_of_the_file(archive):
    data = FILES["DATA/BIG.BIN"]
    generator = random.Random(4)
    with fsspec.filesystem("oxv", fo=str(archive)).open("DATA/BIG.BIN", block_size=4096) as file:
        assert file.seekable() and file.size == len(data)
        for _ in range(60):
            offset, size = generator.randrange(len(data) + 10), generator.choice([1, 4096, 100_000])
            whence, base = generator.choice([(os.SEEK_SET, 0), (os.SEEK_END, len(data))])
            assert file.seek(offset - base, whence) == offset
            assert file.read(size) == data[offset:offset + size]
            assert file.tell() == min(offset + size, max(offset, len(data)))


def test_several_files_read_at_once(archive):
    system = fsspec.filesystem("oxv", fo=str(archive))
    first, second = system.open("DOCS/MANUAL.TXT"), system.open("DATA/BIG.BIN")
    pieces = {"DOCS/MANUAL.TXT": b"", "DATA/BIG.BIN": b""}
    while True:
        got = [(name, file.read(50_000)) for name, file in (("DOCS/MANUAL.TXT", first), ("DATA/BIG.BIN", second))]
        if not any(piece for _, piece in got):
            break
        for name, piece in got:
            pieces[name] += piece
    assert pieces == {name: FILES[name] for name in pieces}


def test_damaged_entries_raise_at_their_end(tmp_path):
    archive, files = cp437_damaged_archive(tmp_path)
    system = fsspec.filesystem("oxv", fo=str(archive))
    with pytest.raises(oxv.CRCError):
        system.cat("Über.txt")
    with pytest.raises(oxv.BadArchive):
        system.cat("Ärger.bin")
    assert system.cat("naïve.txt") == files["naïve.txt"]


def test_the_protocol_is_registered():
    assert fsspec.get_filesystem_class("oxv") is oxv.fs.OXVFileSystem
    # A fresh interpreter that never imports oxv finds the protocol through
    # the package's metadata alone.
    found = subprocess.run([sys.executable, "-c", "import fsspec; print(fsspec.get_filesystem_class('oxv').__module__)"],
                           capture_output=True, text=True, check=True)
    assert found.stdout.strip() == "oxv.fs"


def test_urls_chain_to_archives_fsspec_opens(archive):
    with fsspec.open(f"oxv://README.TXT::{archive}") as file:
        assert file.read() == FILES["README.TXT"]
    memory = fsspec.filesystem("memory")
    memory.pipe("/shelf/a.oxv", archive.read_bytes())
    try:
        with fsspec.open("oxv://DATA/BIG.BIN::memory://shelf/a.oxv") as file:
            file.seek(123_456)
            assert file.read(1000) == FILES["DATA/BIG.BIN"][123_456:124_456]
        with archive.open("rb") as opened:
            assert fsspec.filesystem("oxv", fo=opened).cat("README.TXT") == FILES["README.TXT"]
    finally:
        memory.rm("/shelf", recursive=True)
    with pytest.raises(ValueError):
        fsspec.filesystem("oxv", fo=str(archive)).open("README.TXT", "wb")


def test_a_dask_bag_over_a_collection(tmp_path):
    archives = []
    for number in range(12):
        write_files(tmp_path / "in" / str(number), {"A.TXT": f"line {number}\nmore {number}\n".encode(),
                                                     "B.TXT": f"other {number}\n".encode(), "C.BIN": b"\0" * 10})
        archives.append(pack(tmp_path / "shelf" / f"{number}.oxv", tmp_path / "in" / str(number)))
    bag = dask.bag.concat([dask.bag.read_text(f"oxv://*.TXT::{path}") for path in archives])
    lines = bag.compute(scheduler="threads")
    assert sorted(lines) == sorted(line for n in range(12) for line in (f"line {n}\n", f"more {n}\n", f"other {n}\n"))
