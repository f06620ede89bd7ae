"""Fixtures of the package's tests: the project's own tools, found in the
build directory named by OXV_BUILD_DIR (build-python/ by default), build the
archives."""

import os
import random
import subprocess
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("OXV_BUILD_DIR", REPOSITORY / "build-python")).resolve()
SAMPLE = REPOSITORY / "examples" / "sample.oxv"
SAMPLE_FILES = REPOSITORY / "examples" / "sample"


def tool(name):
    path = BUILD / name
    if not path.exists():
        pytest.fail(f"{path} is missing: build it first (bash run_tests.sh python)")
    return str(path)


def pack(archive, directory, *options, paths=(".",)):
    """Packs the files below directory (or the paths named there) into
    archive with oxvpack and the options."""
    Path(archive).parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([tool("tools/oxvpack"), "-f", "--stamp", "20240315093000", str(archive), *options, *paths],
                   cwd=directory, check=True, stdout=subprocess.DEVNULL)
    return archive


def mixed_bytes(size, seed=1):
    """Bytes that compress, but not to nothing: words with runs of noise."""
    generator = random.Random(seed)
    words = b"the quick brown fox jumps over the lazy dog; "
    chunks = []
    total = 0
    while total < size:
        chunks.append(words * generator.randint(1, 8))
        chunks.append(generator.randbytes(generator.randint(1, 64)))
        total += len(chunks[-2]) + len(chunks[-1])
    return b"".join(chunks)[:size]


def write_files(directory, files):
    """Writes {relative path: bytes} below directory."""
    for name, data in files.items():
        path = Path(directory, name)
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def edit_header(archive_bytes, name, edit):
    """The archive with the basic header of the entry stored as name changed
    in place by edit(bytearray), and its header CRC-32 made right: what
    oxvpack never writes."""
    import zlib
    data = bytearray(archive_bytes)
    start = data.rindex(b"\x60\xea", 0, data.index(name + b"\0"))  # the header record's marker
    size = int.from_bytes(data[start + 2:start + 4], "little")
    header = bytearray(data[start + 4:start + 4 + size])
    edit(header)
    data[start + 4:start + 4 + size] = header
    data[start + 4 + size:start + 8 + size] = zlib.crc32(header).to_bytes(4, "little")
    return bytes(data)


def rename_entry(archive_bytes, old, new):
    """The archive with an entry's stored name replaced by another of the same
    length."""
    assert len(old) == len(new)

    def rename(header):
        at = header.index(old + b"\0")
        header[at:at + len(old)] = new

    return edit_header(archive_bytes, old, rename)


def data_start(archive_bytes, header_offset):
    """Where the data of the entry whose header record starts at
    header_offset start: behind its basic header, its CRC-32 and its
    extended headers."""
    size = int.from_bytes(archive_bytes[header_offset + 2:header_offset + 4], "little")
    at = header_offset + 4 + size + 4
    while (extended := int.from_bytes(archive_bytes[at:at + 2], "little")) != 0:
        at += 2 + extended + 4
    return at + 2


def cp437_damaged_archive(directory):
    """An archive whose names oxvpack stores in code page 437, in this
    order: "Über.txt" stored, a byte of its data changed (a CRC error);
    "naïve.txt" intact; "Ärger.bin" compressed, the start of its data
    overwritten (a bad Huffman code). Its path and {name: bytes}."""
    files = {"Über.txt": mixed_bytes(3000, 7), "naïve.txt": b"intact\n" * 100, "Ärger.bin": mixed_bytes(9000, 8)}
    write_files(Path(directory, "in"), files)
    path = pack(Path(directory, "cp437.oxv"), Path(directory, "in"), "-m", "0", "Über.txt", "naïve.txt", "-m", "1",
                "Ärger.bin", paths=())
    data = bytearray(path.read_bytes())
    starts = [data_start(data, data.rindex(b"\x60\xea", 0, data.index(name + b"\0")))
              for name in (b"\x9aber.txt", b"\x8erger.bin")]
    data[starts[0] + 1000] ^= 0xFF
    data[starts[1]:starts[1] + 16] = b"\xff" * 16
    path.write_bytes(bytes(data))
    return path, files
