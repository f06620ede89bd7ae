"""Read archives in the OXV format: list, test and extract their entries.

    import oxv

    with oxv.open("old.oxv") as archive:
        for entry in archive:                  # oxv.Entry objects
            print(entry.path, entry.size, entry.datetime)
        data = archive.read("DOCS/README.TXT")  # bytes
        with archive.open(archive.entries()[0]) as stream:
            head = stream.read(100)            # streamed, in constant memory
        archive.test()                         # one TestResult per entry
        archive.extractall("out")              # every safety rule of liboxv

``oxv.open`` takes a path, ``bytes``/``memoryview``, or a binary file object
(a pipe too: its entries are then read in one pass, in order). Failures raise
``oxv.Error`` and its subclasses with liboxv's own message. Decoding runs
without the GIL, so threads reading different archives run in parallel.
``oxv.collection`` turns a collection of archives into a manifest, on Dask or
on local processes; ``python -m oxv l|t|x ARCHIVE`` has a quick look.
"""

from __future__ import annotations

import datetime as _datetime
import io
import os
import sys
import threading
from typing import IO, Any, Iterable, Iterator, List, NamedTuple, Optional, Tuple, Union

from . import _oxv
from ._errors import (BadArchive, CannotOpen, CRCError, Encrypted, EntryTooLarge, Error, OutputExists, UnsafePath,
                      Unsupported, WriteFailure)
from ._errors import NAMES as _ERROR_NAMES
from ._errors import from_library as _from_library

__all__ = [
    "open", "Archive", "Entry", "EntryStream", "EntryReader", "TestResult", "Damage", "Error", "BadArchive", "CRCError",
    "Unsupported", "Encrypted", "UnsafePath", "OutputExists", "CannotOpen", "WriteFailure", "EntryTooLarge",
    "library_version",
]

__version__ = _oxv.version()


def __dir__() -> List[str]:
    """The package's own names, without the modules it uses."""
    return sorted(__all__ + ["collection", "__version__"])

Source = Union[str, "os.PathLike[str]", "os.PathLike[bytes]", bytes, bytearray, memoryview, IO[bytes]]
Member = Union["Entry", str]

_ENDED = sys.maxsize  # the walk's position once it stands on no entry
_STREAM_BUFFER_SIZE = 65536


def library_version() -> str:
    """The version of liboxv the module runs with."""
    return _oxv.version()


class Entry:
    """One entry of an archive, as its header records it.

    ``path`` is the stored path with ``/`` separators and ``name`` its bare
    name, both decoded as the archive's ``names`` mode says; ``raw_name`` is
    the stored path's bytes. ``datetime`` is the stored local date and time
    (naive), or None when the stamp names no real time. ``size`` and
    ``compressed_size`` count bytes, ``crc`` is the stored CRC-32, ``method``
    0 (stored) to 4, ``is_text`` whether bit 7 of its bytes is cleared on
    output, ``host_os`` and ``attributes`` (read-only 0x01, hidden 0x02,
    system 0x04, archive 0x20) as stored, ``offset`` where its header record
    starts in the archive, and ``index`` its place among the entries.
    """

    __slots__ = ("index", "raw_name", "path", "name", "size", "compressed_size", "method", "crc", "datetime",
                 "is_text", "host_os", "attributes", "comment", "offset", "flags")

    index: int
    raw_name: bytes
    path: str
    name: str
    size: int
    compressed_size: int
    method: int
    crc: int
    datetime: Optional[_datetime.datetime]
    is_text: bool
    host_os: int
    attributes: int
    comment: str
    offset: int
    flags: int

    def __init__(self, index: int, fields: Tuple[Any, ...]) -> None:
        (self.raw_name, self.path, self.name, self.size, self.compressed_size, self.method, self.crc, date,
         file_type, self.host_os, self.attributes, self.comment, self.offset, self.flags) = fields
        self.index = index
        self.is_text = file_type == 1
        self.datetime = _datetime.datetime(*date) if date is not None else None

    def __repr__(self) -> str:
        return f"<oxv.Entry {self.path!r} size={self.size} method={self.method}>"


class Damage(NamedTuple):
    """A stretch of a damaged archive that salvage passed over: where it
    starts, how many bytes, why (the name of the header's failure, as
    ``header_crc``), and whether nothing readable follows it."""

    offset: int
    length: int
    reason: str
    reaches_end: bool


class TestResult(NamedTuple):
    """The verdict on one entry: ``error`` is None when its CRC-32 matched,
    else the exception that says why not (``CRCError``, ``Unsupported``, a
    data error under salvage, ...). The CRCs are those stored and computed,
    None when the data were not read whole."""

    __test__ = False  # not a test case, for pytest's collection

    entry: Entry
    error: Optional[Error]
    stored_crc: Optional[int]
    computed_crc: Optional[int]

    @property
    def ok(self) -> bool:
        return self.error is None

    @property
    def outcome(self) -> str:
        """What became of the entry, in the words of ``oxvex --json``:
        ``ok``, ``crc_error``, ``damaged``, ``unsupported``, ..."""
        return "ok" if self.error is None else self.error.outcome


class EntryReader(io.RawIOBase):
    """An entry's decoded bytes as a readable binary file, drawn from the
    library's pull reader piece by piece. The last read raises ``CRCError``
    when the bytes differ from the stored CRC-32. Valid while the archive
    stays on this entry: reading another entry ends it."""

    def __init__(self, archive: "Archive", entry: Entry, generation: int) -> None:
        super().__init__()
        self.entry = entry
        self._archive = archive
        self._generation = generation
        self._done = False

    def readable(self) -> bool:
        return True

    def read(self, size: Optional[int] = -1) -> bytes:
        """Up to size bytes (all that are left when size is None or
        negative); b"" at the end."""
        data = super().read(-1 if size is None else size)
        return data if data is not None else b""

    def readinto(self, buffer: Any) -> int:
        if self.closed:
            raise ValueError("I/O operation on a closed entry")
        if self._done:
            return 0
        got = self._archive._readinto(self._generation, buffer)
        self._done = got == 0
        return got


class EntryStream(io.BufferedReader):
    """An entry's decoded bytes as a buffered binary file, as zipfile's open
    gives one: reads of any size, ``readline`` and iteration by lines draw on
    the library a piece of 64 KiB at a time. ``entry`` is the entry, ``raw``
    the ``EntryReader`` beneath."""

    def __init__(self, raw: EntryReader) -> None:
        super().__init__(raw, buffer_size=_STREAM_BUFFER_SIZE)
        self.entry = raw.entry


def _name_mode(names: str) -> int:
    mode = _oxv.name_mode_named(names) if isinstance(names, str) else None
    if mode is None:
        raise ValueError(f"names must be one of {', '.join(_oxv.name_mode_words())}, not {names!r}")
    return mode


def _native_source(source: Source) -> Tuple[str, Any]:
    """The kind of the source and what the native reader reads."""
    if isinstance(source, (str, os.PathLike)):
        return "path", os.fsencode(source)
    if isinstance(source, (bytes, bytearray, memoryview)):
        return "memory", memoryview(source).cast("B")
    if hasattr(source, "readinto"):
        return "file", source
    raise TypeError(f"an archive is a path, bytes or a binary file object, not {type(source).__name__}")


def _reader(source: Source, salvage: bool, names: str, raw_text: bool, threads: Optional[int],
            max_size: Optional[int]) -> Any:
    if max_size is not None and max_size < 1:
        raise ValueError("max_size must be at least 1")
    if threads is None:
        threads = 0
    if threads < 0:
        raise ValueError("threads must not be negative")
    return _oxv.Reader(*_native_source(source), bool(salvage), _name_mode(names), bool(raw_text), int(threads),
                       int(max_size or 0))


class Archive:
    """An OXV archive opened for reading; see ``oxv.open``.

    Iterating gives its ``Entry`` objects in order, reading headers as it
    goes; ``len``, ``in`` and ``archive[path]`` read them as far as needed.
    The entries' data are read by ``read``, ``open``, ``test``, ``extract``
    and ``extractall``. An archive from a path, from bytes or from a seekable
    file reads its entries in any order (an entry behind the walk starts it
    again from the archive's start); one from a pipe reads each entry's data
    once, in order, as the walk reaches it. One archive may be used by
    several threads, one call at a time.
    """

    def __init__(self, source: Source, *, salvage: bool = False, names: str = "auto", raw_text: bool = False,
                 threads: Optional[int] = None, max_size: Optional[int] = None) -> None:
        self._lock = threading.RLock()
        self._reader: Any = _reader(source, salvage, names, raw_text, threads, max_size)
        self._generation = 0  # counts the walk's steps, and opens, for readers to notice
        self._start_walk()

    def _start_walk(self) -> None:
        """Forgets what the walks found: the state of a newly opened archive."""
        self._entries: List[Entry] = []
        self._complete = False  # the walk reached the end, or the error that ends it
        self._ending: Optional[Error] = None  # that error
        self._damage: List[Damage] = []
        self._position = -1  # the entry the walk stands on; -1 before the first
        self._data_read = False  # whether its data were read
        self._stopped: Optional[Error] = None  # the error after which the walk cannot go on

    def _reopen(self, source: Source) -> None:
        """Opens another archive in this object's place, with its options.
        The native reader stays, with the decode buffers it keeps: a scan of
        many archives reuses them instead of paging them in for each."""
        with self._lock:
            reader = self._live_reader()
            kind, native = _native_source(source)
            self._generation += 1
            self._start_walk()
            reader.reopen(kind, native)

    # -- the walk ---------------------------------------------------------

    def _live_reader(self) -> Any:
        if self._reader is None:
            raise ValueError("I/O operation on a closed archive")
        return self._reader

    def _restart(self) -> None:
        reader = self._live_reader()
        if not reader.restartable:
            if self._stopped is not None:
                raise self._stopped
            raise Error("The archive is read from a stream, forward only: an entry behind the walk cannot be read again")
        reader.restart()
        self._generation += 1
        self._position = -1
        self._stopped = None

    def _step(self) -> bool:
        """Steps to the next entry: False at the end."""
        reader = self._live_reader()
        self._generation += 1
        self._data_read = False
        at_frontier = self._position + 1 == len(self._entries)
        while True:
            try:
                step = reader.step()
            except Error as error:
                self._stop(error)
                if at_frontier:
                    self._complete, self._ending = True, error
                raise
            if step is None:
                self._position = _ENDED
                self._complete = self._complete or at_frontier
                return False
            kind, fields = step
            if kind == "damage":
                self._note_damage(Damage(fields[0], fields[1], _ERROR_NAMES.get(fields[2], "none"), fields[3]))
                continue
            self._position += 1
            if self._position == len(self._entries):
                self._entries.append(Entry(self._position, fields))
            return True

    def _note_damage(self, region: Damage) -> None:
        # Regions come in the order of their offsets; a walk started again
        # meets those known already.
        if not self._damage or region.offset > self._damage[-1].offset:
            self._damage.append(region)

    def _stop(self, error: Error) -> None:
        self._position = _ENDED
        self._stopped = error

    def _walk_to(self, index: int, unread: bool = False) -> bool:
        """Moves the walk onto the entry of that index (with its data unread,
        if asked): False when the archive ends before it."""
        if self._position > index or (unread and self._position == index and self._data_read):
            self._restart()
        while self._position < index:
            if not self._step():
                return False
        return True

    def _entry_at(self, index: int) -> Optional[Entry]:
        """The entry of that index, read as far as needed; None past the end."""
        with self._lock:
            if index < len(self._entries):
                return self._entries[index]
            if self._complete:
                if self._ending is not None:
                    raise self._ending
                return None
            if self._walk_to(len(self._entries) - 1) and self._walk_to(index):
                return self._entries[index]
            return None

    def _member(self, member: Member) -> Entry:
        if isinstance(member, Entry):
            if member.index < len(self._entries) and self._entries[member.index] is member:
                return member
            raise KeyError(f"{member!r} is no entry of this archive")
        return self[member]

    def _take_data(self, entry: Entry) -> Any:
        """Moves the walk onto the entry, whose data are unread, and marks
        them read: the reader to decode them with."""
        reader = self._live_reader()
        self._walk_to(entry.index, unread=True)
        self._data_read = True
        return reader

    def _stops_at(self, error: Optional[Error]) -> bool:
        """Whether the error of a decode ends the walk, as the library said
        of it: the walk then stops there."""
        if error is None or not error._ends_walk:
            return False
        self._stop(error)
        return True

    def _decoding(self, decode: Any) -> Any:
        """Runs a decode of the current entry; an error that ends the walk
        stops it."""
        try:
            return decode()
        except Error as error:
            self._stops_at(error)
            raise

    def _readinto(self, generation: int, buffer: Any) -> int:
        with self._lock:
            if generation != self._generation:
                raise ValueError("The archive has moved on from this entry: open it again")
            return self._decoding(lambda: self._live_reader().readinto(buffer))

    # -- the interface ----------------------------------------------------

    def __iter__(self) -> Iterator[Entry]:
        """The entries in order, each header read when the loop reaches it."""
        index = 0
        while True:
            entry = self._entry_at(index)
            if entry is None:
                return
            yield entry
            index += 1

    def entries(self) -> List[Entry]:
        """Every entry, in order."""
        return list(iter(self))  # list(self) would ask len(), which lists

    def __len__(self) -> int:
        """The number of entries (every header read)."""
        return len(self.entries())

    def __contains__(self, member: object) -> bool:
        """Whether the entry, or an entry of that path, is in the archive."""
        if isinstance(member, Entry):
            return any(entry is member for entry in self)
        try:
            self[member]  # type: ignore[index]
        except KeyError:
            return False
        return True

    def __getitem__(self, path: Union[str, "os.PathLike[str]"]) -> Entry:
        """The first entry whose path is this one ('/' or '\\' separators)."""
        wanted = os.fspath(path).replace("\\", "/")
        for entry in self:
            if entry.path == wanted:
                return entry
        raise KeyError(wanted)

    @property
    def damage(self) -> List[Damage]:
        """The stretches salvage passed over, as far as the archive was read."""
        return list(self._damage)

    @property
    def comment(self) -> str:
        """The archive's comment, from its main header."""
        with self._lock:
            return self._live_reader().comment()

    def read(self, member: Member) -> bytes:
        """The entry's decoded bytes (an ``Entry`` or a path). On the main
        thread, Ctrl-C (or another signal whose handler raises) stops a long
        read with its exception."""
        with self._lock:
            entry = self._member(member)
            reader = self._take_data(entry)
            return self._decoding(reader.read_all)

    def open(self, member: Member) -> EntryStream:
        """The entry's bytes as a buffered, readable binary file, streamed
        through the pull reader in constant memory."""
        with self._lock:
            entry = self._member(member)
            self._take_data(entry)
            return EntryStream(EntryReader(self, entry, self._generation))

    def test(self, members: Optional[Iterable[Member]] = None) -> List[TestResult]:
        """Decodes each entry (or those named) and checks its CRC-32: one
        ``TestResult`` per entry. An error after which the archive cannot be
        read on (damage, without salvage) is raised. On the main thread,
        Ctrl-C (or another signal whose handler raises) stops the test, within
        an entry of 16 MiB or more too."""
        return [self._test_entry(entry) for entry in self._selected(members)]

    def _test_entry(self, entry: Entry) -> TestResult:
        with self._lock:
            error = self._take_data(entry).test()
            if error is None:
                return TestResult(entry, None, entry.crc, entry.crc)
            if self._stops_at(error):
                raise error
            return TestResult(entry, error, getattr(error, "stored_crc", None), getattr(error, "computed_crc", None))

    def extract(self, member: Member, path: Union[str, "os.PathLike[str]", None] = None, *,
                create_dirs: bool = True, overwrite: bool = False) -> str:
        """Extracts the entry under its stored path below the directory path
        (the current one by default) and returns the file's path. liboxv's
        extraction does the work: no output outside the directory, no
        symbolic link followed, nothing replaced, the file complete before it
        appears. create_dirs makes the directory and the missing directories
        of the stored path. overwrite replaces an existing file or symbolic
        link (never a directory, never a link's target) in one rename of the
        complete file, and only with an entry that decoded whole with its CRC
        matched: after a failure the existing file stays as it was, and the
        error raised has ``existing_kept`` set to True."""
        directory, base = self._directory(path, create_dirs)
        with self._lock:
            error, name = self._take_data(self._member(member)).extract(directory, overwrite)
            if error is not None:
                self._stops_at(error)
                raise error
        return os.path.join(base, os.fsdecode(name))

    def extractall(self, path: Union[str, "os.PathLike[str]", None] = None, members: Optional[Iterable[Member]] = None,
                   *, create_dirs: bool = True, overwrite: bool = False) -> List[str]:
        """Extracts every entry (or those named) as ``extract`` does, and
        returns the paths written. An entry that fails does not stop the
        others, as in the program: once all were tried, the first failure is
        raised, with ``failures``, the (entry, exception) pairs of all of
        them. An error after which the archive cannot be read on is raised
        at once."""
        directory, base = self._directory(path, create_dirs)
        written: List[str] = []
        failures: List[Tuple[Entry, Error]] = []
        for entry in self._selected(members):
            with self._lock:
                error, name = self._take_data(entry).extract(directory, overwrite)
                if self._stops_at(error):
                    raise error
            if error is None:
                written.append(os.path.join(base, os.fsdecode(name)))
            else:
                failures.append((entry, error))
        if failures:
            first = failures[0][1]
            first.failures = failures  # type: ignore[attr-defined]
            raise first
        return written

    def _selected(self, members: Optional[Iterable[Member]]) -> Iterator[Entry]:
        """The entries named, in the archive's order, or every entry."""
        if members is None:
            yield from self
            return
        wanted = {self._member(member).index for member in members}
        for entry in self:
            if entry.index in wanted:
                yield entry
                wanted.discard(entry.index)
                if not wanted:
                    return

    @staticmethod
    def _directory(path: Union[str, "os.PathLike[str]", None], create_dirs: bool) -> Tuple[Any, str]:
        base = os.fspath(path) if path is not None else os.curdir
        if create_dirs:
            os.makedirs(base, exist_ok=True)
        return _oxv.Directory(os.fsencode(base), create_dirs), base

    def close(self) -> None:
        """Closes the archive; a file object given to ``oxv.open`` stays open."""
        with self._lock:
            self._reader = None

    def __enter__(self) -> "Archive":
        return self

    def __exit__(self, *exc_info: object) -> None:
        self.close()

    # The names users of zipfile and tarfile reach for first: each is the
    # same call under this module's own name, or a thin one over it.
    def namelist(self) -> List[str]:
        """Every entry's path, in order (zipfile's name)."""
        return [entry.path for entry in self]

    getnames = namelist  # tarfile's name

    def infolist(self) -> List[Entry]:
        """Every entry, in order: ``entries()`` under zipfile's name."""
        return self.entries()

    getmembers = infolist  # tarfile's name

    def getinfo(self, path: Union[str, "os.PathLike[str]"]) -> Entry:
        """The entry of that path: ``archive[path]`` under zipfile's name
        (KeyError when there is none)."""
        return self[path]

    getmember = getinfo  # tarfile's name

    def testzip(self) -> Optional[str]:
        """The path of the first entry that fails its test, or None when
        every entry passes, as zipfile's testzip; ``test()`` tells all."""
        for result in self.test():
            if not result.ok:
                return result.entry.path
        return None

    def extractfile(self, member: Member) -> EntryStream:
        """The entry's bytes as a readable binary file: ``open(member)``
        under tarfile's name."""
        return self.open(member)

    def __repr__(self) -> str:
        if self._reader is None:
            state = "closed"
        elif self._complete:
            state = f"{len(self._entries)} entries"
        else:
            state = f"{len(self._entries)} entries listed so far" if self._entries else "not listed yet"
        return f"<oxv.Archive {state}>"


def open(source: Source, *, salvage: bool = False, names: str = "auto", raw_text: bool = False,
         threads: Optional[int] = None, max_size: Optional[int] = None) -> Archive:
    """Opens an OXV archive for reading and reads its main header.

    source is a path (str or os.PathLike), the archive's bytes (bytes,
    bytearray, memoryview), or a binary file object with ``readinto``, read
    through liboxv's callback input: a pipe or a member of another archive
    works, read forward only unless it can seek.

    salvage reads on past damage: an entry whose data fail reports its own
    error, and the stretches passed over are listed in ``Archive.damage``.
    names is how names and comments read as text: "auto" (code page 437
    unless already UTF-8), "cp437", "utf8", or "raw" (the stored bytes, those
    that form no UTF-8 as lone surrogates). raw_text keeps bit 7 of text
    entries' bytes. threads is how many threads test and the extractions
    decode with (None: as many as repay, as liboxv chooses); unless it is 1,
    ``read`` of a large entry also has a second thread prepare the memory of
    the bytes ahead of the decoder. max_size, for archives from untrusted
    sources, fails every entry larger than that many bytes, by its declared
    size or by what its data decode to, with ``EntryTooLarge``: nothing of it
    is returned or written, and the other entries read on (None: no limit).
    """
    return Archive(source, salvage=salvage, names=names, raw_text=raw_text, threads=threads, max_size=max_size)
