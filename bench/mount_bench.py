"""The measures of bench/run_mount_bench.sh: build-bench, the corpus
directory and a scratch directory on a tmpfs are its arguments."""

import os
import random
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

BUILD, CORPUS, WORK = (Path(argument) for argument in sys.argv[1:4])
OXVEX, OXVPACK, OXVMOUNT = BUILD / "oxvex", BUILD / "tools" / "oxvpack", BUILD / "src" / "oxvmount" / "oxvmount"
RANDOM_READS = 2000
COPY_TURNS = 5
COLLECTION_SIZE = 100_000


def mounted(point):
    with open("/proc/self/mounts", encoding="utf-8") as mounts:
        return any(line.split()[1] == str(point) for line in mounts)


class Mount:
    """oxvmount in the foreground, its peak memory read before unmounting."""

    def __init__(self, source, point, *options):
        point.mkdir(parents=True, exist_ok=True)
        self.point = point
        self.process = subprocess.Popen([str(OXVMOUNT), "-f", *options, str(source), str(point)])
        while not mounted(point):
            time.sleep(0.01)

    def memory(self, field):
        """VmHWM or VmRSS of the mount's process, in KiB."""
        with open(f"/proc/{self.process.pid}/status", encoding="utf-8") as status:
            return next(int(line.split()[1]) for line in status if line.startswith(field + ":"))

    def close(self):
        subprocess.run(["fusermount3", "-u", str(self.point)], check=True)
        self.process.wait()


def timed(action):
    started = time.perf_counter()
    action()
    return time.perf_counter() - started


def read_every_file():
    """cp -r out of a fresh mount and oxvex x, taking turns COPY_TURNS times
    so that a slower spell of the shared machine falls on both alike; their
    medians and the ratio of those."""
    archive = WORK / "include.oxv"
    subprocess.run([str(OXVPACK), "-f", "--stamp", "20260101000000", str(archive), "-C", "/usr", "include"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    extracted, copy = WORK / "extracted", WORK / "copied"
    oxvex_times, mount_times = [], []
    for turn in range(COPY_TURNS):
        for directory in (extracted, copy):
            shutil.rmtree(directory, ignore_errors=True)
        extracted.mkdir()
        oxvex_times.append(timed(lambda: subprocess.run([str(OXVEX), "-p", "-q", "x", str(archive)], cwd=extracted,
                                                        stdout=subprocess.DEVNULL, check=False)))
        mount = Mount(archive, WORK / "mnt-include")
        mount_times.append(timed(lambda: subprocess.run(["cp", "-r", f"{mount.point}/include", str(copy)],
                                                        check=True)))
        mount.close()
    same = subprocess.run(["diff", "-r", str(extracted / "include"), str(copy)], stdout=subprocess.DEVNULL).returncode
    files = sum(len(names) for _, _, names in os.walk(copy))
    mount_time, oxvex_time = statistics.median(mount_times), statistics.median(oxvex_times)
    print(f"every file ({files} files, {archive.stat().st_size >> 20} MiB packed), medians of {COPY_TURNS} turns: "
          f"cp -r from the mount {mount_time:.2f} s, oxvex x {oxvex_time:.2f} s: ratio {mount_time / oxvex_time:.2f}"
          f" (load average {os.getloadavg()[0]:.1f}){'' if same == 0 else ' (THE COPIES DIFFER)'}")
    shutil.rmtree(extracted)
    shutil.rmtree(copy)


def random_reads():
    archive = WORK / "corpus.oxv"
    subprocess.run([str(OXVPACK), "-f", "-m", "1", "--stamp", "20260101000000", str(archive), "-C", str(CORPUS),
                    "corpus.bin"], check=True, stdout=subprocess.DEVNULL)
    size = (CORPUS / "corpus.bin").stat().st_size
    generator = random.Random(1)
    # Two passes of different offsets: the first decodes the entry as far as
    # they reach, the second finds it in the cache (and none of its pages in
    # the kernel's, which holds only what the first pass read).
    passes = [[generator.randrange(size - 4096) for _ in range(RANDOM_READS)] for _ in range(2)]

    def rates(path):
        descriptor = os.open(path, os.O_RDONLY)
        measured = [RANDOM_READS / timed(lambda: [os.pread(descriptor, 4096, at) for at in offsets])
                    for offsets in passes]
        os.close(descriptor)
        return measured

    mount = Mount(archive, WORK / "mnt-corpus")
    first_pass, second_pass = rates(mount.point / "corpus.bin")
    peak = mount.memory("VmHWM")
    mount.close()
    _, plain_rate = rates(CORPUS / "corpus.bin")
    print(f"random 4 KiB reads in a {size >> 20} MiB entry: {first_pass:.0f}/s through the mount while decoding, "
          f"{second_pass:.0f}/s from its cache, {plain_rate:.0f}/s from the plain file: ratios "
          f"{first_pass / plain_rate:.3f} and {second_pass / plain_rate:.3f}; peak memory {peak >> 10} MiB, "
          f"{peak * 1024 / size:.2f} times the entry")


def first_listing():
    collection = WORK / "collection"
    collection.mkdir()
    (WORK / "in").mkdir()
    (WORK / "in" / "NOTE.TXT").write_bytes(b"a small archive\n")
    small = WORK / "small.oxv"
    subprocess.run([str(OXVPACK), "-f", str(small), "-C", str(WORK / "in"), "NOTE.TXT"], check=True,
                   stdout=subprocess.DEVNULL)
    data = small.read_bytes()
    for number in range(COLLECTION_SIZE):
        (collection / f"A{number:06}.oxv").write_bytes(data)
    plain = timed(lambda: subprocess.run(["ls", str(collection)], stdout=subprocess.DEVNULL, check=True))
    mount = Mount(collection, WORK / "mnt-collection")
    before = mount.memory("VmRSS")
    listed = timed(lambda: subprocess.run(["ls", str(mount.point)], stdout=subprocess.DEVNULL, check=True))
    peak = mount.memory("VmHWM")
    mount.close()
    print(f"first ls of {COLLECTION_SIZE} archives: {listed:.2f} s through the mount, {plain:.2f} s of the "
          f"directory itself: ratio {listed / plain:.1f}; peak memory {peak >> 10} MiB, "
          f"{peak / before:.1f} times the {before >> 10} MiB before it")


read_every_file()
random_reads()
first_listing()
