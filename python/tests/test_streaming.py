"""Large entries: a stream holds constant memory, and decoding releases the
GIL so that two threads on two archives run at once."""

import os
import subprocess
import sys
import threading
import time

import pytest

import oxv
from conftest import mixed_bytes, pack

ENTRY_MIB = 128


@pytest.fixture(scope="module")
def big_archive(tmp_path_factory):
    """An archive of one entry of ENTRY_MIB MiB, which decodes fast (method 4)."""
    directory = tmp_path_factory.mktemp("big")
    block = mixed_bytes(1 << 20)
    with open(directory / "big.bin", "wb") as big:
        for _ in range(ENTRY_MIB):
            big.write(block)
    archive = pack(directory.parent / "big.oxv", directory, "-m", "4", "-1")
    (directory / "big.bin").unlink()
    return archive


# Prints how far the peak resident set grew while streaming the entry in
# 1 MiB reads, then while reading it whole, in MiB.
MEASURE = """
import resource, sys, oxv
def peak():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
with oxv.open(sys.argv[1]) as archive:
    entry = archive.entries()[0]
    before = peak()
    with archive.open(entry) as stream:
        buffer = bytearray(1 << 20)
        total = 0
        while True:
            got = stream.readinto(buffer)
            if not got:
                break
            total += got
    assert total == entry.size, total
    streamed = peak()
    whole = len(archive.read(entry))
    print(streamed - before, peak() - streamed)
"""


def test_a_large_entry_streams_in_bounded_memory(big_archive):
    result = subprocess.run([sys.executable, "-c", MEASURE, str(big_archive)], capture_output=True, text=True,
                            check=True)
    streamed, whole = map(float, result.stdout.split())
    # Generous: the stream holds the pull reader's window and one buffer,
    # a few MiB; reading the entry whole shows that the measure sees growth.
    assert streamed < 24, result.stdout
    assert whole > ENTRY_MIB / 2, result.stdout


@pytest.mark.skipif(len(os.sched_getaffinity(0)) < 2, reason="needs two CPUs")
def test_two_threads_on_two_archives_finish_faster_than_one_doing_both(big_archive):
    archives = [oxv.open(big_archive, threads=1), oxv.open(big_archive, threads=1)]

    def test_all(archive):
        assert all(result.ok for result in archive.test())

    def one_thread():
        for archive in archives:
            test_all(archive)

    def two_threads():
        threads = [threading.Thread(target=test_all, args=(archive,)) for archive in archives]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    def seconds(run):
        start = time.perf_counter()
        run()
        return time.perf_counter() - start

    # With the GIL held while decoding the ratio is 1 or more; released, it
    # is near 0.5 on an idle machine. Other work on a shared machine slows
    # either run: the best of five paired rounds is taken, and 0.8 allows
    # for the noise that remains. When other processes keep every CPU busy
    # (a load average of at least the CPU count) no two threads can run at
    # once, and the test says so instead of failing; the GIL's release is
    # still shown by the test below, which needs no clock.
    ratios = []
    for _ in range(5):
        ratios.append(seconds(two_threads) / seconds(one_thread))
        if min(ratios) < 0.8:
            break
    load = os.getloadavg()[0]
    if min(ratios) >= 0.8 and load >= len(os.sched_getaffinity(0)):
        pytest.skip(f"the machine is busy (load {load:.1f}): best ratio {min(ratios):.2f}")
    assert min(ratios) < 0.8, ratios


# Reads the archive from a FIFO in a thread while this thread writes it in
# pieces: the reading thread waits inside liboxv's read of the FIFO, and
# the writer runs only if that wait released the GIL.
FEED_THROUGH_FIFO = """
import os, sys, threading, oxv
fifo, data = sys.argv[1], open(sys.argv[2], "rb").read()
writer = os.open(fifo, os.O_RDWR)  # does not wait for a reader
os.write(writer, data[:512])
result = []
def read():
    with oxv.open(fifo) as archive:
        result.append(archive.read(next(iter(archive))))
thread = threading.Thread(target=read)
thread.start()
for start in range(512, len(data), 4096):
    os.write(writer, data[start:start + 4096])
os.close(writer)
thread.join()
print(len(result[0]))
"""


def test_a_decode_waiting_for_input_lets_other_threads_run(tmp_path):
    (tmp_path / "in").mkdir()
    (tmp_path / "in" / "a.bin").write_bytes(mixed_bytes(1 << 20))
    archive = pack(tmp_path / "a.oxv", tmp_path / "in")
    os.mkfifo(tmp_path / "fifo")
    # Held, the GIL would stop the writer for good: the timeout ends that.
    result = subprocess.run([sys.executable, "-c", FEED_THROUGH_FIFO, str(tmp_path / "fifo"), str(archive)],
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) == 1 << 20
