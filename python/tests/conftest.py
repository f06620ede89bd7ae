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


def pack(archive, directory, *options):
    """Packs the files below directory into archive with oxvpack and the options."""
    Path(archive).parent.mkdir(parents=True, exist_ok=True)
    subprocess.run([tool("tools/oxvpack"), "-f", "--stamp", "20240315093000", str(archive), *options, "."],
                   cwd=directory, check=True, stdout=subprocess.DEVNULL)
    return archive


def mixed_bytes(size, seed=1):
    """Bytes that compress, but not to nothing: words with runs of noise."""
    generator = random.Random(seed)
    words = b"the quick brown fox jumps over the lazy dog; "
    chunks = []
    while sum(map(len, chunks)) < size:
        chunks.append(words * generator.randint(1, 8))
        chunks.append(generator.randbytes(generator.randint(1, 64)))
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
