"""Large entries: a stream holds constant memory, a decode waiting for input
releases the GIL, and Ctrl-C stops a read. (That two threads on two
archives run at once is timed by bench/run_python_bench.sh.)"""

import os
import subprocess
import sys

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
# 1 MiB reads, then while reading it whole (into a buffer that a second
# thread faults in ahead of the decoder), in MiB.
MEASURE = """
import sys, zlib, oxv
def peak():
    # VmHWM is this process's own peak: ru_maxrss would start from the peak
    # of the process that started it.
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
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
    whole = archive.read(entry)
    assert len(whole) == entry.size and zlib.crc32(whole) == entry.crc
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


# Reads or tests the big entry from a FIFO that a thread feeds; once the
# first MiB went in, that thread sends the process SIGINT. The call stops
# with KeyboardInterrupt before taking the rest, and the feeder finds the
# FIFO closed; a call that finished first would have taken it all.
INTERRUPT_A_DECODE = """
import os, signal, sys, threading, oxv
fifo, data = sys.argv[1], memoryview(open(sys.argv[2], "rb").read())
# A shell without job control starts background commands with SIGINT
# ignored, and Python then installs no handler of its own.
signal.signal(signal.SIGINT, signal.default_int_handler)
fed = []
def write_all(writer, data):
    while data:
        data = data[os.write(writer, data):]
def feed():
    writer = os.open(fifo, os.O_WRONLY)
    try:
        write_all(writer, data[:1 << 20])
        os.kill(os.getpid(), signal.SIGINT)
        write_all(writer, data[1 << 20:])
        fed.append("whole")
    except BrokenPipeError:
        fed.append("cut off")
    finally:
        os.close(writer)
feeder = threading.Thread(target=feed)
feeder.start()
try:
    with oxv.open(fifo) as archive:
        if sys.argv[3] == "read":
            archive.read(next(iter(archive)))
        else:
            archive.test()
except KeyboardInterrupt:
    pass
feeder.join()
print(fed[0])
"""


@pytest.mark.parametrize("call", ["read", "test"])
def test_ctrl_c_stops_a_decode(big_archive, tmp_path, call):
    os.mkfifo(tmp_path / "fifo")
    result = subprocess.run([sys.executable, "-c", INTERRUPT_A_DECODE, str(tmp_path / "fifo"), str(big_archive),
                             call], capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "cut off"
