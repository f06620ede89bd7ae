"""oxvmount over real mounts: every file of a mount against what `oxvex x`
extracts from the same archive, damage, hostile names, a collection of a
thousand archives under find, stat, du and grep -r, readers on several
threads at random offsets, and unmounting on signals. The tools come from
the build directory OXV_BUILD_DIR (build/ by default); where FUSE cannot
mount here, every test is skipped with the reason."""

import concurrent.futures
import contextlib
import errno
import importlib.util
import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

REPOSITORY = Path(__file__).resolve().parents[2]
os.environ.setdefault("OXV_BUILD_DIR", str(REPOSITORY / "build"))
_FIXTURES = importlib.util.spec_from_file_location("archive_fixtures", REPOSITORY / "python" / "tests" / "conftest.py")
fixtures = importlib.util.module_from_spec(_FIXTURES)
_FIXTURES.loader.exec_module(fixtures)

REPORTS = {".oxv-omitted.txt", ".oxv-damage.txt"}
MOUNT_WAIT = 10  # seconds for a mount to appear or a process to end


def oxvmount():
    return fixtures.tool("src/oxvmount/oxvmount")


def oxvex():
    return fixtures.tool("oxvex")


def mounted(mount_point):
    with open("/proc/self/mounts", encoding="utf-8") as mounts:
        return any(line.split()[1] == str(mount_point) for line in mounts)


def wait_for(condition, what):
    deadline = time.monotonic() + MOUNT_WAIT
    while not condition():
        if time.monotonic() > deadline:
            pytest.fail(f"{what} within {MOUNT_WAIT} s")
        time.sleep(0.02)


@contextlib.contextmanager
def mount(source, mount_point, *options):
    """oxvmount in the foreground on source; unmounted on leaving, which it
    must end with status 0 and nothing on its standard error (where a
    sanitizer's report would stand)."""
    Path(mount_point).mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryFile("w+") as errors:
        process = subprocess.Popen([oxvmount(), "-f", *options, str(source), str(mount_point)], stderr=errors,
                                   text=True)

        def said():
            errors.seek(0)
            return errors.read()

        try:
            wait_for(lambda: mounted(mount_point) or process.poll() is not None, "the mount did not appear")
            if process.poll() is not None:
                pytest.fail(f"oxvmount ended with {process.returncode}: {said()}")
            yield process
        finally:
            if mounted(mount_point):
                subprocess.run(["fusermount3", "-u", str(mount_point)], check=False)
            process.wait(timeout=MOUNT_WAIT)
        assert (process.returncode, said()) == (0, "")


@pytest.fixture(scope="session", autouse=True)
def fuse_mounts(tmp_path_factory):
    """Skips every test where FUSE cannot mount: no /dev/fuse, no
    fusermount3, or a mount that is not permitted."""
    if not os.path.exists("/dev/fuse"):
        pytest.skip("/dev/fuse is missing: FUSE cannot mount here")
    if shutil.which("fusermount3") is None:
        pytest.skip("fusermount3 is missing (Debian: fuse3)")
    mount_point = tmp_path_factory.mktemp("probe")
    process = subprocess.run([oxvmount(), str(fixtures.SAMPLE), str(mount_point)], capture_output=True, text=True)
    if process.returncode != 0 or not mounted(mount_point):
        pytest.skip(f"mounting is not permitted here: {process.stderr.strip()}")
    subprocess.run(["fusermount3", "-u", str(mount_point)], check=True)


def files_below(root, skip_reports=True):
    """{relative path: bytes} of every regular file below root."""
    found = {}
    for directory, _, names in os.walk(root):
        for name in names:
            path = Path(directory, name)
            relative = str(path.relative_to(root))
            if not (skip_reports and relative in REPORTS):
                found[relative] = path.read_bytes()
    return found


def extracted(archive, directory, *options):
    """What `oxvex -p x` extracts from the archive: {relative path: bytes}."""
    Path(directory).mkdir(parents=True)
    subprocess.run([oxvex(), "-p", *options, "x", str(archive)], cwd=directory, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=False)
    return files_below(directory, skip_reports=False)


def read_fails_with_eio(path, chunk=1 << 20):
    """The bytes read before an EIO; None when the whole file reads."""
    got = bytearray()
    with open(path, "rb", buffering=0) as file:
        try:
            while piece := file.read(chunk):
                got += piece
        except OSError as error:
            assert error.errno == errno.EIO
            return bytes(got)
    return None


def tree_files(tmp_path):
    """Files of several sizes and kinds, one beyond a 1 MiB cache's
    sixteenth many times over."""
    return {
        "README.TXT": b"Read me first.\r\n" * 40,
        "DOCS/MANUAL.TXT": fixtures.mixed_bytes(300_000, 2),
        "DOCS/DEEP/EMPTY.DAT": b"",
        "DATA/BIG.BIN": fixtures.mixed_bytes(1_500_000, 3),
        "DATA/HIGH.TXT": bytes(range(256)) * 64,
    }


@pytest.mark.parametrize("pack_options, mount_options, oxvex_options", [
    (["-m", "0"], [], []),
    (["-m", "1"], [], []),
    (["-m", "4"], ["--cache-size=1M"], []),  # entries above 64 KiB stream
    (["-m", "2", "-t"], [], []),             # text: bit 7 cleared
    (["-m", "3", "-t"], ["-b"], ["-b"]),     # text as stored
])
def test_every_file_reads_as_extracted(tmp_path, pack_options, mount_options, oxvex_options):
    fixtures.write_files(tmp_path / "in", tree_files(tmp_path))
    archive = fixtures.pack(tmp_path / "a.oxv", tmp_path / "in", *pack_options)
    expected = extracted(archive, tmp_path / "out", *oxvex_options)
    with mount(archive, tmp_path / "mnt", *mount_options):
        assert files_below(tmp_path / "mnt") == expected
        for name in expected:
            shown, written = os.stat(tmp_path / "mnt" / name), os.stat(tmp_path / "out" / name)
            assert (shown.st_size, shown.st_mtime) == (written.st_size, written.st_mtime)
            assert shown.st_mode & 0o777 == 0o444
        assert (tmp_path / "mnt" / ".oxv-damage.txt").read_text() == "no damage found\n"
        assert (tmp_path / "mnt" / ".oxv-omitted.txt").read_text() == ""
        with pytest.raises(OSError):
            open(tmp_path / "mnt" / "README.TXT", "r+b")


def test_names_read_as_extraction_writes_them(tmp_path):
    """--names in each mode, and -L, name the files as `oxvex x` does."""
    fixtures.write_files(tmp_path / "in", {"Über.txt": b"u\n", "naïve/é.txt": b"e\n", "DOCS/README.TXT": b"r\n",
                                           "Mixed/GUIDE.TXT": b"g\n"})
    archive = fixtures.pack(tmp_path / "a.oxv", tmp_path / "in")
    for number, options in enumerate((["--names=auto"], ["--names=cp437"], ["--names=raw"], ["-L"],
                                      ["--names=raw", "-L"])):
        expected = extracted(archive, tmp_path / f"out-{number}", *options)
        with mount(archive, tmp_path / "mnt", *options):
            assert files_below(tmp_path / "mnt") == expected, options
        if options == ["-L"]:
            assert set(expected) == {"Über.txt", "naïve/é.txt", "docs/readme.txt", "Mixed/guide.txt"}


def test_a_directory_listed_in_many_replies(tmp_path):
    """A directory whose names fill many replies of the kernel's listing:
    each name once, each with its own status and bytes, in an archive and
    in a directory of archives."""
    files = {f"MANY/F{number:04}-{'x' * 40}.TXT": f"file {number}\n".encode() * (number % 5) for number in range(1500)}
    fixtures.write_files(tmp_path / "in", files)
    archive = fixtures.pack(tmp_path / "shelf" / "a.oxv", tmp_path / "in", "-m", "0")
    for number in range(1500):
        os.link(archive, tmp_path / "shelf" / f"copy{number:04}-{'y' * 40}.oxv")
    with mount(archive, tmp_path / "mnt"):
        listed = os.listdir(tmp_path / "mnt" / "MANY")
        assert sorted(listed) == sorted(name.split("/")[1] for name in files)
        assert {f"MANY/{name}": os.stat(tmp_path / "mnt" / "MANY" / name).st_size for name in listed} == \
            {name: len(data) for name, data in files.items()}
        assert files_below(tmp_path / "mnt") == files
    with mount(tmp_path / "shelf", tmp_path / "mnt"):
        assert len(os.listdir(tmp_path / "mnt")) == 1501


def test_damaged_entries_give_eio(tmp_path):
    archive, files = fixtures.cp437_damaged_archive(tmp_path)
    for options in ([], ["--salvage"]):
        with mount(archive, tmp_path / "mnt", *options):
            root = tmp_path / "mnt"
            assert read_fails_with_eio(root / "Über.txt") == b""  # checked whole before its first byte
            assert read_fails_with_eio(root / "Ärger.bin") == b""
            assert (root / "naïve.txt").read_bytes() == files["naïve.txt"]
            assert os.stat(root / ".oxv-damage.txt").st_size == 0  # made when first read
            report = (root / ".oxv-damage.txt").read_text()
            assert os.stat(root / ".oxv-damage.txt").st_size == len(report.encode())
            assert "damaged entry Über.txt" in report and "CRC error" in report
            assert "damaged entry Ärger.bin" in report


def test_a_large_damaged_entry_fails_at_its_end(tmp_path):
    data = fixtures.mixed_bytes(2_000_000, 5)
    fixtures.write_files(tmp_path / "in", {"LARGE.BIN": data})
    archive = fixtures.pack(tmp_path / "a.oxv", tmp_path / "in", "-m", "0")
    damaged = bytearray(archive.read_bytes())
    damaged[damaged.index(data[:64]) + 1_500_000] ^= 0x55
    archive.write_bytes(bytes(damaged))
    expected = extracted(archive, tmp_path / "out")  # oxvex keeps a file whose CRC fails
    with mount(archive, tmp_path / "mnt", "--cache-size=1M"):
        before_eio = read_fails_with_eio(tmp_path / "mnt" / "LARGE.BIN", chunk=65536)
    last_block = (len(data) - 1) // (256 << 10) * (256 << 10)
    assert before_eio == expected["LARGE.BIN"][:last_block]


def test_salvage_shows_the_entries_behind_a_damaged_header(tmp_path):
    files = {"A.TXT": b"first\n" * 50, "B.TXT": b"second\n" * 50, "C.TXT": b"third\n" * 50}
    fixtures.write_files(tmp_path / "in", files)
    archive = fixtures.pack(tmp_path / "a.oxv", tmp_path / "in", "-m", "0", paths=list(files))
    damaged = bytearray(archive.read_bytes())
    damaged[damaged.index(b"B.TXT\0")] ^= 0x01  # the header's CRC-32 no longer matches
    archive.write_bytes(bytes(damaged))
    with mount(archive, tmp_path / "mnt"):
        assert files_below(tmp_path / "mnt") == extracted(archive, tmp_path / "plain") == {"A.TXT": files["A.TXT"]}
        report = (tmp_path / "mnt" / ".oxv-damage.txt").read_text()
        assert "the walk ended early" in report and "--salvage" in report
    with mount(archive, tmp_path / "mnt", "--salvage"):
        expected = extracted(archive, tmp_path / "salvaged", "--salvage")
        assert files_below(tmp_path / "mnt") == expected == {"A.TXT": files["A.TXT"], "C.TXT": files["C.TXT"]}
        assert "damaged region at offset" in (tmp_path / "mnt" / ".oxv-damage.txt").read_text()


def test_hostile_names_stay_inside_and_every_entry_stays_reachable(tmp_path):
    files = {"zz/zz/E1.TXT": b"climbs\n", "CX.TXT": b"control\n", "zB.TXT": b"absolute\n", "DUP1.TXT": b"first\n",
             "DUP2.TXT": b"second\n", "Q/R.TXT": b"in Q\n", "Z": b"file Q\n", "zz/.oxv-damage.txt": b"report?\n"}
    fixtures.write_files(tmp_path / "in", files)
    archive = fixtures.pack(tmp_path / "a.oxv", tmp_path / "in", paths=list(files))
    data = archive.read_bytes()
    renames = [(b"zz\\zz\\E1.TXT", b"..\\..\\E1.TXT"), (b"CX.TXT", b"C\x07.TXT"), (b"zB.TXT", b"\\B.TXT"),
               (b"DUP2.TXT", b"DUP1.TXT"), (b"Z", b"Q"), (b"zz\\.oxv-damage.txt", b"\\" * 3 + b".oxv-damage.txt")]
    for old, new in renames:
        data = fixtures.rename_entry(data, old, new)
    archive.write_bytes(data)
    with mount(archive, tmp_path / "mnt"):
        root = tmp_path / "mnt"
        assert files_below(root) == {"B.TXT": b"absolute\n", "DUP1.TXT": b"first\n", "DUP1.TXT;2": b"second\n",
                                     "Q/R.TXT": b"in Q\n", "Q;2": b"file Q\n", ".oxv-damage.txt;2": b"report?\n"}
        omitted = (root / ".oxv-omitted.txt").read_text()
        assert omitted == ("../../E1.TXT: unsafe name: empty, absolute or climbing with ..\n"
                           "C\\x07.TXT: the name holds a control character\n")
        for directory, _, names in os.walk(root):
            for name in names:
                assert os.path.realpath(Path(directory, name)).startswith(str(root) + "/")


def test_a_collection_of_a_thousand_archives(tmp_path):
    collection = tmp_path / "collection"
    words = {}
    for number in range(1000):
        source = tmp_path / "in" / str(number)
        word = f"needle{number % 7}"
        fixtures.write_files(source, {"NOTE.TXT": f"archive {number} holds {word}\n".encode(),
                                      "SUB/DATA.BIN": bytes([number % 256]) * (number + 1)})
        archive = collection / f"shelf{number // 100}" / f"A{number:04}.oxv"
        fixtures.pack(archive, source)
        words[number] = word
    (collection / "notes.txt").write_bytes(b"not an archive: needle3\n")
    with mount(collection, tmp_path / "mnt", "--max-archives=8") as process:
        root = tmp_path / "mnt"
        found = subprocess.run(["find", str(root), "-type", "f"], capture_output=True, text=True, check=True)
        names = found.stdout.split()
        assert len(names) == 1000 * (2 + len(REPORTS)) + 1
        shown = os.stat(root / "shelf3" / "A0345.oxv" / "SUB" / "DATA.BIN")
        assert shown.st_size == 346 and shown.st_mode & 0o777 == 0o444
        assert os.stat(root / "shelf3" / "A0345.oxv").st_mode & 0o170000 == 0o040000
        usage = subprocess.run(["du", "-s", "--apparent-size", "-B1", str(root)], capture_output=True, text=True,
                               check=True)
        entry_bytes = sum(len(f"archive {n} holds {w}\n") + n + 1 for n, w in words.items())
        assert int(usage.stdout.split()[0]) >= entry_bytes
        matched = subprocess.run(["grep", "-rl", "needle3", str(root)], capture_output=True, text=True)
        expected = {str(root / f"shelf{n // 100}" / f"A{n:04}.oxv" / "NOTE.TXT") for n, w in words.items()
                    if w == "needle3"} | {str(root / "notes.txt")}
        assert set(matched.stdout.split()) == expected
        open_files = len(os.listdir(f"/proc/{process.pid}/fd"))
        assert open_files < 40, "the mount holds open only the archives in use"


def test_readers_on_several_threads_at_random_offsets(tmp_path):
    files = {f"F{number}.BIN": fixtures.mixed_bytes(1_500_000 + number * 100_000, number) for number in range(4)}
    fixtures.write_files(tmp_path / "in", files)
    archive = fixtures.pack(tmp_path / "a.oxv", tmp_path / "in", "-m", "1")
    for cache in ("--cache-size=1M", "--cache-size=64M"):  # blocks dropped and decoded again, or kept
        with mount(archive, tmp_path / "mnt", cache):

            def read_randomly(seed):
                generator = random.Random(seed)
                name = generator.choice(sorted(files))
                descriptor = os.open(tmp_path / "mnt" / name, os.O_RDONLY)
                try:
                    for _ in range(40):
                        offset = generator.randrange(len(files[name]))
                        size = generator.choice([1, 4096, 70_000, 300_000])
                        assert os.pread(descriptor, size, offset) == files[name][offset:offset + size], (name, offset)
                finally:
                    os.close(descriptor)

            with concurrent.futures.ThreadPoolExecutor(8) as pool:
                list(pool.map(read_randomly, range(16)))


@pytest.mark.parametrize("ending", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_unmounts(tmp_path, ending):
    with mount(fixtures.SAMPLE, tmp_path / "mnt") as process:
        process.send_signal(ending)
        process.wait(timeout=MOUNT_WAIT)
        assert process.returncode == 0
        assert not mounted(tmp_path / "mnt")


def test_usage_errors_mount_nothing(tmp_path):
    (tmp_path / "mnt").mkdir()
    for arguments in (["--names=latin1", str(fixtures.SAMPLE)], ["--cache-size=12Q", str(fixtures.SAMPLE)],
                      [str(tmp_path / "missing.oxv")], [str(REPOSITORY / "README.md")]):
        process = subprocess.run([oxvmount(), *arguments, str(tmp_path / "mnt")], capture_output=True, text=True)
        assert process.returncode == 1 and process.stderr.startswith("oxvmount: "), arguments
        assert not mounted(tmp_path / "mnt")
