"""The package oxv over liboxv: opening every kind of source, the entries,
reading, streaming, testing and extracting, damage and hostile names."""

import datetime
import io
import itertools
import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import oxv
from conftest import (SAMPLE, SAMPLE_FILES, cp437_damaged_archive, data_start, edit_header, mixed_bytes, pack,
                      rename_entry, tool, write_files)

SAMPLE_PATHS = ["readme.txt", "notes/history.txt", "stored.txt", "table.bin"]


def sample_bytes(path):
    return (SAMPLE_FILES / path).read_bytes()


@pytest.fixture(params=["path", "pathlike", "bytes", "memoryview", "file", "pipe"])
def sample(request):
    """The sample archive opened from each kind of source."""
    data = SAMPLE.read_bytes()
    if request.param == "pipe":
        process = subprocess.Popen(["cat", str(SAMPLE)], stdout=subprocess.PIPE)
        with oxv.open(process.stdout) as archive:
            yield archive
        process.stdout.close()
        process.wait()
        return
    source = {"path": str(SAMPLE), "pathlike": SAMPLE, "bytes": data, "memoryview": memoryview(data),
              "file": io.BytesIO(data)}[request.param]
    with oxv.open(source) as archive:
        yield archive


def test_the_sample_from_every_source_reads_in_one_pass(sample):
    seen = []
    for entry in sample:
        seen.append(entry.path)
        assert sample.read(entry) == sample_bytes(entry.path)
    assert seen == SAMPLE_PATHS


def test_the_sample_entries_carry_their_header_fields():
    with oxv.open(SAMPLE) as archive:
        entries = archive.entries()
        assert [entry.method for entry in entries] == [1, 3, 0, 4]
        assert [entry.is_text for entry in entries] == [True, True, True, False]
        history = archive["notes/history.txt"]
        assert history is entries[1] and archive["notes\\history.txt"] is history
        assert (history.name, history.raw_name) == ("history.txt", b"notes\\history.txt")
        assert history.size == 775 and history.compressed_size < history.size
        assert history.datetime == datetime.datetime(2024, 3, 15, 9, 30)
        assert history.crc == 0xF3167C7A and history.host_os == 0
        assert 0 < entries[0].offset < history.offset
        assert len(archive) == 4
        assert "stored.txt" in archive and history in archive and "missing" not in archive
        with pytest.raises(KeyError):
            archive["missing"]


def test_entries_read_in_any_order_and_again_from_a_seekable_source():
    with oxv.open(io.BytesIO(SAMPLE.read_bytes())) as archive:
        for path in reversed(SAMPLE_PATHS + SAMPLE_PATHS):
            assert archive.read(path) == sample_bytes(path)


def test_a_pipe_reads_forward_only():
    process = subprocess.Popen(["cat", str(SAMPLE)], stdout=subprocess.PIPE)
    with oxv.open(process.stdout) as archive:
        assert archive.read("stored.txt") == sample_bytes("stored.txt")
        with pytest.raises(oxv.Error, match="forward only"):
            archive.read("readme.txt")
        assert archive.read("table.bin") == sample_bytes("table.bin")
    process.wait()


def test_streaming_gives_the_bytes_and_ends_when_the_archive_moves_on():
    with oxv.open(SAMPLE) as archive:
        stream = archive.open("readme.txt")
        assert isinstance(stream, io.BufferedIOBase) and isinstance(stream.raw, io.RawIOBase)
        assert stream.entry is archive["readme.txt"]
        assert stream.read(10) + stream.read() == sample_bytes("readme.txt")
        assert stream.read(10) == b""
        half_read = archive.open("notes/history.txt")
        half_read.read(5)
        assert archive.read("table.bin") == sample_bytes("table.bin")
        with pytest.raises(ValueError, match="moved on"):
            half_read.read()


def test_a_stream_read_by_lines_draws_on_the_library_in_large_pieces(tmp_path, monkeypatch):
    text = b"".join(b"line %d of the text\n" % number for number in range(20000))  # about 400 KB
    write_files(tmp_path / "in", {"lines.txt": text})
    calls = []
    original = oxv.Archive._readinto
    monkeypatch.setattr(oxv.Archive, "_readinto", lambda self, *args: calls.append(1) or original(self, *args))
    with oxv.open(pack(tmp_path / "l.oxv", tmp_path / "in")) as archive:
        with archive.open("lines.txt") as stream:
            assert b"".join(stream) == text
    assert len(calls) <= 100  # unbuffered, iteration by lines made one call per byte: 448,890


@pytest.mark.parametrize("method", [0, 1, 2, 3, 4])
def test_every_method_reads_streams_tests_and_extracts(tmp_path, method):
    files = {"big.bin": mixed_bytes(300_000, seed=method), "empty": b"", "dir/sub/small.txt": b"small\n" * 50,
             "caf\u00e9.txt": "\u00e9t\u00e9\n".encode()}
    write_files(tmp_path / "in", files)
    archive_path = pack(tmp_path / "m.oxv", tmp_path / "in", "-m", str(method))
    with oxv.open(archive_path) as archive:
        assert {entry.path for entry in archive} == set(files)
        assert archive["big.bin"].method == method  # the small ones may be stored
        for entry in archive:
            assert archive.read(entry) == files[entry.path]
            with archive.open(entry) as stream:
                assert b"".join(iter(lambda: stream.read(4096), b"")) == files[entry.path]
        assert [result.ok for result in archive.test()] == [True] * len(files)
        written = archive.extractall(tmp_path / "out")
    assert sorted(written) == sorted(str(tmp_path / "out" / name) for name in files)
    for name, data in files.items():
        assert (tmp_path / "out" / name).read_bytes() == data


def test_name_modes(tmp_path):
    write_files(tmp_path / "in", {"caf\u00e9.txt": b"x"})
    archive_path = pack(tmp_path / "n.oxv", tmp_path / "in", "--utf8-names")
    expected = {"auto": "caf\u00e9.txt", "utf8": "caf\u00e9.txt", "cp437": "caf\u251c\u2310.txt",
                "raw": "caf\u00e9.txt"}
    for mode, path in expected.items():
        with oxv.open(archive_path, names=mode) as archive:
            assert archive.entries()[0].path == path, mode
    with pytest.raises(ValueError):
        oxv.open(archive_path, names="latin1")


def test_raw_text_keeps_bit_7_of_text_entries(tmp_path):
    write_files(tmp_path / "in", {"t.txt": b"\xe9t\xe9"})
    archive_path = pack(tmp_path / "t.oxv", tmp_path / "in", "-t")
    with oxv.open(archive_path) as archive:
        assert archive.read("t.txt") == b"iti"  # 0xE9 with bit 7 cleared is "i"
    with oxv.open(archive_path, raw_text=True) as archive:
        assert archive.read("t.txt") == b"\xe9t\xe9"


@pytest.fixture
def damaged(tmp_path):
    """An archive of three entries: one byte of the second's data changed,
    and the third's header CRC broken."""
    files = {"a.bin": mixed_bytes(20_000, 1), "b.bin": mixed_bytes(20_000, 2), "c.bin": mixed_bytes(20_000, 3)}
    write_files(tmp_path / "in", files)
    data = bytearray(pack(tmp_path / "d.oxv", tmp_path / "in", "-m", "0").read_bytes())
    with oxv.open(bytes(data)) as archive:
        second, third = archive.entries()[1:]
    data[second.offset + 200] ^= 0xFF  # inside its data: stored, so a CRC error
    data[third.offset + 10] ^= 0xFF  # inside its header
    return bytes(data), files


def test_a_damaged_archive_without_salvage_raises(damaged):
    data, files = damaged
    with oxv.open(data) as archive:
        assert archive.read("a.bin") == files["a.bin"]
        with pytest.raises(oxv.CRCError) as crc_error:
            archive.read("b.bin")
        assert crc_error.value.stored_crc != crc_error.value.computed_crc
        assert crc_error.value.stored_crc == archive["b.bin"].crc
        with pytest.raises(oxv.CRCError) as streamed:
            archive.open("b.bin").read()
        assert (streamed.value.stored_crc, streamed.value.computed_crc) == (
            crc_error.value.stored_crc, crc_error.value.computed_crc)
        with pytest.raises(oxv.BadArchive, match="Header CRC|Bad header"):
            archive.entries()
        with pytest.raises(oxv.BadArchive):
            archive.test()


def test_overwrite_never_replaces_a_file_with_a_failed_entry(damaged, tmp_path):
    data, files = damaged
    (tmp_path / "b.bin").write_bytes(b"old")
    with oxv.open(data, salvage=True) as archive:
        with pytest.raises(oxv.CRCError) as kept:
            archive.extract("b.bin", tmp_path, overwrite=True)
        assert kept.value.existing_kept is True
        with pytest.raises(oxv.CRCError) as failed:
            archive.extractall(tmp_path, overwrite=True)
        assert [entry.path for entry, _ in failed.value.failures] == ["b.bin"]
    assert (tmp_path / "b.bin").read_bytes() == b"old"
    assert (tmp_path / "a.bin").read_bytes() == files["a.bin"]


def test_a_damaged_archive_with_salvage_reads_past_the_damage(damaged):
    data, files = damaged
    with oxv.open(data, salvage=True) as archive:
        results = archive.test()
        assert [result.entry.path for result in results] == ["a.bin", "b.bin"]
        assert results[0].ok and isinstance(results[1].error, oxv.CRCError)
        assert results[1].stored_crc == archive["b.bin"].crc != results[1].computed_crc
        assert len(archive.damage) == 1 and archive.damage[0].reason in ("header_crc", "bad_header")
        assert archive.damage[0].length > 0 and not archive.damage[0].reaches_end


CRC_UNDER_CP437 = r"^CRC error in entry Über\.txt at offset \d+$"
BAD_CODE_UNDER_CP437 = r"^Bad Huffman code in entry Ärger\.bin at offset \d+$"


# The library's sentence names the entry in UTF-8 whatever bytes its stored
# name holds and whatever the name mode: every failure is an oxv.Error.
@pytest.mark.parametrize("names", ["auto", "raw"])
@pytest.mark.parametrize("salvage", [False, True])
def test_failures_under_code_page_437_names_are_errors_that_name_the_entry(tmp_path, salvage, names):
    path, files = cp437_damaged_archive(tmp_path)
    with oxv.open(path, salvage=salvage, names=names) as archive:
        uber, naive, arger = archive.entries()
        assert uber.raw_name == b"\x9aber.txt" and arger.raw_name == b"\x8erger.bin"
        with pytest.raises(oxv.CRCError, match=CRC_UNDER_CP437):
            archive.read(uber)
        with pytest.raises(oxv.CRCError, match=CRC_UNDER_CP437):
            archive.open(uber).read()
        assert archive.read(naive) == files["naïve.txt"]
        tested = archive.test([uber, naive])
        assert isinstance(tested[0].error, oxv.CRCError) and re.match(CRC_UNDER_CP437, str(tested[0].error))
        assert tested[1].ok
        if not salvage:
            # The bad code ends the walk: raised at once, whatever came before.
            with pytest.raises(oxv.BadArchive, match=BAD_CODE_UNDER_CP437):
                archive.test()
            with pytest.raises(oxv.BadArchive, match=BAD_CODE_UNDER_CP437):
                archive.extractall(tmp_path / "out")
            return
        results = archive.test()
        assert [type(result.error) for result in results] == [oxv.CRCError, type(None), oxv.BadArchive]
        assert re.match(CRC_UNDER_CP437, str(results[0].error))
        assert re.match(BAD_CODE_UNDER_CP437, str(results[2].error))
        with pytest.raises(oxv.CRCError, match=CRC_UNDER_CP437) as raised:
            archive.extractall(tmp_path / "out")
        assert [(entry.index, type(error)) for entry, error in raised.value.failures] == [(0, oxv.CRCError),
                                                                                          (2, oxv.BadArchive)]


@pytest.mark.parametrize("arguments, out, err", [
    (["--salvage", "t"], [r"Über\.txt  CRC error in entry Über\.txt at offset \d+", r"naïve\.txt  OK",
                          r"Ärger\.bin  Bad Huffman code in entry Ärger\.bin at offset \d+", "1 OK, 2 failed"], []),
    (["t"], [], [BAD_CODE_UNDER_CP437[1:-1]]),
    (["--salvage", "x"], [], [r"Über\.txt: CRC error in entry Über\.txt at offset \d+",
                              r"Ärger\.bin: Bad Huffman code in entry Ärger\.bin at offset \d+"]),
    (["x"], [], [BAD_CODE_UNDER_CP437[1:-1]]),
])
def test_the_command_line_tells_the_failures_under_code_page_437_names(tmp_path, arguments, out, err):
    path, _ = cp437_damaged_archive(tmp_path)
    *options, command = arguments
    result = subprocess.run([os.sys.executable, "-m", "oxv", command, str(path), *options], cwd=tmp_path,
                            capture_output=True, encoding="utf-8", env={**os.environ, "PYTHONIOENCODING": "utf-8"})
    assert result.returncode == 1, result.stderr
    for stream, expected in ((result.stdout, out), (result.stderr, err)):
        lines = stream.splitlines()
        assert len(lines) == len(expected) and all(re.fullmatch(*pair) for pair in zip(expected, lines)), stream


@pytest.fixture(scope="module")
def crc_error_in_a_compressed_entry(tmp_path_factory):
    """Four compressed entries, a byte of the second's data changed: its
    decode ends with a CRC error short of its data's end, where the
    program's walk then reads a bad header."""
    directory = tmp_path_factory.mktemp("flipped")
    files = {name: mixed_bytes(20_000, seed) for seed, name in enumerate(["a.bin", "b.bin", "c.bin", "d.bin"], 1)}
    write_files(directory / "in", files)
    data = bytearray(pack(directory / "f.oxv", directory / "in", "-m", "1").read_bytes())
    with oxv.open(bytes(data)) as archive:
        second = archive.entries()[1]
    data[data_start(data, second.offset) + 200] ^= 0xFF
    (directory / "f.oxv").write_bytes(bytes(data))
    shown = subprocess.run([tool("oxvex"), "-j1", "t", str(directory / "f.oxv")], capture_output=True).stdout
    assert b"CRC error!" in shown and shown.rstrip().endswith(b"Bad header"), shown
    return directory / "f.oxv", files


@pytest.mark.parametrize("order", itertools.permutations(["a.bin", "b.bin", "c.bin", "d.bin"]))
def test_entries_behind_a_crc_error_in_a_compressed_entry_read_in_any_order(crc_error_in_a_compressed_entry, order):
    path, files = crc_error_in_a_compressed_entry
    with oxv.open(path) as archive:
        for streamed in (False, True):
            for name in order:
                read = (lambda: archive.open(name).read()) if streamed else (lambda: archive.read(name))
                if name == "b.bin":
                    with pytest.raises(oxv.CRCError):
                        read()
                else:
                    assert read() == files[name], (name, streamed)


def test_a_walk_tests_on_behind_a_crc_error_in_a_compressed_entry(crc_error_in_a_compressed_entry):
    path, files = crc_error_in_a_compressed_entry
    with oxv.open(path) as archive:  # tested before anything was listed
        assert [type(result.error) for result in archive.test()] == [type(None), oxv.CRCError, type(None),
                                                                      type(None)]
    process = subprocess.Popen(["cat", str(path)], stdout=subprocess.PIPE)
    with oxv.open(process.stdout) as archive:  # forward only
        with pytest.raises(oxv.CRCError):
            archive.read("b.bin")
        assert archive.read("c.bin") == files["c.bin"] and archive.read("d.bin") == files["d.bin"]
    process.stdout.close()
    process.wait()


def test_a_cut_archive_reports_its_missing_data(tmp_path):
    write_files(tmp_path / "in", {"a.bin": mixed_bytes(50_000)})
    data = pack(tmp_path / "c.oxv", tmp_path / "in").read_bytes()
    with oxv.open(data[:len(data) // 2]) as archive:
        with pytest.raises(oxv.BadArchive):
            archive.read("a.bin")
        with pytest.raises(oxv.BadArchive, match="end of the archive"):
            archive.entries()


def dos_stamp(year, month, day, hour, minute, second):
    return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second // 2


# A stamp's fields are those the library reads, and one that names no real
# time, by the library's rule, is None.
@pytest.mark.parametrize("fields, expected", [
    ((2024, 2, 29, 23, 59, 58), datetime.datetime(2024, 2, 29, 23, 59, 58)),
    ((2107, 12, 31, 0, 0, 0), datetime.datetime(2107, 12, 31)),
    ((2023, 2, 29, 12, 0, 0), None),
    ((2024, 13, 1, 12, 0, 0), None),
    ((2024, 4, 0, 12, 0, 0), None),
    ((2024, 4, 1, 24, 0, 0), None),
    ((2024, 4, 1, 12, 0, 60), None),
])
def test_an_entrys_datetime_is_the_librarys_reading_of_its_stamp(tmp_path, fields, expected):
    write_files(tmp_path / "in", {"a.txt": b"first"})
    stamp = dos_stamp(*fields).to_bytes(4, "little")
    data = edit_header(pack(tmp_path / "s.oxv", tmp_path / "in").read_bytes(), b"a.txt",
                       lambda header: header.__setitem__(slice(8, 12), stamp))
    with oxv.open(data) as archive:
        assert archive["a.txt"].datetime == expected


# The basic header's bytes: 4 the flags, 5 the method.
@pytest.mark.parametrize("at, value, refusal", [(5, 9, oxv.Unsupported), (4, 0x01, oxv.Encrypted)])
def test_an_entry_that_cannot_be_decoded_fails_alone(tmp_path, at, value, refusal):
    write_files(tmp_path / "in", {"a.txt": b"first", "b.txt": b"second"})
    data = edit_header(pack(tmp_path / "u.oxv", tmp_path / "in").read_bytes(), b"a.txt",
                       lambda header: header.__setitem__(at, value))
    with oxv.open(data) as archive:
        with pytest.raises(refusal):
            archive.read("a.txt")
        assert archive.read("b.txt") == b"second"
        results = archive.test()
        assert isinstance(results[0].error, refusal) and results[1].ok
        with pytest.raises(refusal):
            archive.extractall(tmp_path / "out")
    assert sorted(path.name for path in (tmp_path / "out").iterdir()) == ["b.txt"]


@pytest.mark.parametrize("source", [b"", b"not an archive at all" * 100, "/nonexistent/x.oxv"])
def test_what_is_no_archive_raises_on_open(source):
    with pytest.raises(oxv.Error) as error:
        oxv.open(source)
    if isinstance(source, str):
        assert isinstance(error.value, oxv.CannotOpen) and isinstance(error.value, OSError)
        assert error.value.errno != 0 and "x.oxv" in str(error.value)
    else:
        assert isinstance(error.value, oxv.BadArchive)


def test_a_file_objects_exception_is_the_cause_of_the_read_failure():
    class Failing(io.RawIOBase):
        def readable(self):
            return True

        def readinto(self, buffer):
            raise OSError("device gone")

    with pytest.raises(oxv.BadArchive) as error:
        oxv.open(Failing())
    assert isinstance(error.value.__cause__, OSError) and "device gone" in str(error.value.__cause__)


def test_a_file_object_never_holds_the_librarys_memory():
    """A file object that keeps the buffers readinto was given, and writes
    into them later, changes nothing the archive reads; one that claims more
    bytes than it was asked for is a read failure."""
    class Keeping(io.BytesIO):
        kept = []

        def readinto(self, buffer):
            Keeping.kept.append(buffer)
            return super().readinto(buffer)

    class Boasting(io.BytesIO):
        def readinto(self, buffer):
            super().readinto(buffer)
            return len(buffer) + 1

    data = SAMPLE.read_bytes()
    with oxv.open(Keeping(data)) as archive:
        expected = {entry.path: archive.read(entry) for entry in archive}
        for buffer in Keeping.kept:
            buffer[:] = b"\xff" * len(buffer)
        assert {entry.path: archive.read(entry) for entry in archive} == expected
    with pytest.raises(oxv.BadArchive) as error:
        oxv.open(Boasting(data))
    assert isinstance(error.value.__cause__, ValueError)


@pytest.mark.parametrize("hostile", [b"..\\evil.txt", b"a\\..\\..\\e.txt"])
def test_extractall_refuses_hostile_names_and_extracts_the_rest(tmp_path, hostile):
    placeholder = b"x" * (len(hostile) - 4) + b".txt"
    write_files(tmp_path / "in", {placeholder.decode(): b"evil", "good.txt": b"good"})
    data = rename_entry(pack(tmp_path / "h.oxv", tmp_path / "in").read_bytes(), placeholder, hostile)
    target = tmp_path / "deep" / "out"
    with oxv.open(data) as archive:
        with pytest.raises(oxv.UnsafePath) as refused:
            archive.extractall(target)
    assert [entry.raw_name for entry, _ in refused.value.failures] == [hostile]
    assert (target / "good.txt").read_bytes() == b"good"
    assert sorted(p.name for p in tmp_path.rglob("*") if p.is_file() and p.read_bytes() == b"evil") == [
        placeholder.decode()]


def test_extraction_follows_no_symbolic_link_and_replaces_only_when_asked(tmp_path):
    write_files(tmp_path / "in", {"link/file.txt": b"through", "kept.txt": b"new"})
    archive_path = pack(tmp_path / "s.oxv", tmp_path / "in")
    out, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    out.mkdir()
    elsewhere.mkdir()
    (out / "link").symlink_to(elsewhere)
    (out / "kept.txt").write_bytes(b"old")
    with oxv.open(archive_path) as archive:
        with pytest.raises(oxv.Error) as refused:
            archive.extractall(out)
        assert sorted(type(error).__name__ for _, error in refused.value.failures) == ["OutputExists",
                                                                                        "UnsafePath"]
        assert archive.extract("kept.txt", tmp_path / "other") == str(tmp_path / "other" / "kept.txt")
        assert (out / "kept.txt").read_bytes() == b"old"
        # Replacing follows no link either: the one below link/ is refused again.
        with pytest.raises(oxv.UnsafePath):
            archive.extractall(out, overwrite=True)
    assert list(elsewhere.iterdir()) == [] and (out / "kept.txt").read_bytes() == b"new"


def test_extractall_of_members_and_without_creating_directories(tmp_path):
    with oxv.open(SAMPLE) as archive:
        assert archive.extractall(tmp_path, members=["stored.txt", archive["table.bin"]]) == [
            str(tmp_path / "stored.txt"), str(tmp_path / "table.bin")]
        with pytest.raises(oxv.CannotOpen):
            archive.extract("notes/history.txt", tmp_path, create_dirs=False)
        with pytest.raises(KeyError):
            archive.extractall(tmp_path, members=["missing"])


def test_a_closed_archive_refuses_calls():
    archive = oxv.open(SAMPLE)
    archive.close()
    with pytest.raises(ValueError, match="closed"):
        archive.read("stored.txt")


@pytest.mark.parametrize("command, expected", [("l", "notes/history.txt"), ("t", "4 OK, 0 failed")])
def test_the_command_line_lists_and_tests(command, expected):
    result = subprocess.run([os.sys.executable, "-m", "oxv", command, str(SAMPLE)], capture_output=True, text=True)
    assert result.returncode == 0 and expected in result.stdout


def test_the_command_line_extracts(tmp_path):
    result = subprocess.run([os.sys.executable, "-m", "oxv", "x", str(SAMPLE)], cwd=tmp_path)
    assert result.returncode == 0
    assert (tmp_path / "notes" / "history.txt").read_bytes() == sample_bytes("notes/history.txt")
    again = subprocess.run([os.sys.executable, "-m", "oxv", "x", str(SAMPLE)], cwd=tmp_path, capture_output=True,
                           text=True)
    assert again.returncode == 1 and "exists" in again.stderr


def test_max_size_fails_the_larger_entries_alone(tmp_path):
    files = {"small.txt": b"tiny", "big.bin": mixed_bytes(100000)}
    write_files(tmp_path / "in", files)
    data = pack(tmp_path / "m.oxv", tmp_path / "in", "-m", "4").read_bytes()
    with oxv.open(data, max_size=1000) as archive:
        with pytest.raises(oxv.EntryTooLarge):
            archive.read("big.bin")
        assert archive.read("small.txt") == b"tiny"
        assert {result.entry.path: type(result.error) for result in archive.test()} == {
            "big.bin": oxv.EntryTooLarge, "small.txt": type(None)}
        with pytest.raises(oxv.EntryTooLarge):
            archive.extractall(tmp_path / "out")
    assert sorted(path.name for path in (tmp_path / "out").iterdir()) == ["small.txt"]
    with pytest.raises(ValueError):
        oxv.open(data, max_size=0)


def test_the_names_users_of_zipfile_and_tarfile_reach_for(damaged):
    data, files = damaged
    with oxv.open(data, salvage=True) as archive:
        assert repr(archive) == "<oxv.Archive not listed yet>"
        assert archive.namelist() == archive.getnames() == ["a.bin", "b.bin"]
        assert archive.infolist() == archive.getmembers() == archive.entries()
        assert archive.getinfo("a.bin") is archive.getmember("a.bin") is archive["a.bin"]
        with pytest.raises(KeyError):
            archive.getinfo("missing")
        assert archive.testzip() == "b.bin"
        assert archive.extractfile("a.bin").read() == files["a.bin"]
        assert repr(archive) == "<oxv.Archive 2 entries>"
        assert [result.outcome for result in archive.test()] == ["ok", "crc_error"]
    assert "os" not in dir(oxv) and "open" in dir(oxv) and "collection" in dir(oxv)


MYPY_CHECKED = """
import oxv
with oxv.open("a.oxv") as archive:
    entry = archive.getinfo("a.bin")
    reveal_type(entry.size)
    reveal_type(entry.crc)
    reveal_type(archive.extractfile(entry).read())
    reveal_type(archive.namelist())
"""


def test_the_types_hold_for_mypy(tmp_path):
    pytest.importorskip("mypy")
    (tmp_path / "user.py").write_text(MYPY_CHECKED)
    result = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--follow-imports=silent", "--no-incremental",
                             str(tmp_path / "user.py")], capture_output=True, text=True, cwd=tmp_path)
    revealed = re.findall(r'Revealed type is "([^"]+)"', result.stdout)
    assert revealed == ["builtins.int", "builtins.int", "builtins.bytes", "builtins.list[builtins.str]"], result.stdout
