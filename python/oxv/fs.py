"""An OXV archive as a read-only fsspec file system, under the protocol
``oxv``, as fsspec's ``zip`` shows a ZIP file:

    import fsspec
import fsspec.core
    with fsspec.open("oxv://DOCS/README.TXT::archive.oxv") as file:
        text = file.read()
    fsspec.filesystem("oxv", fo="archive.oxv").ls("/")
    dask.bag.read_text("oxv://*.TXT::archive.oxv")

The protocol is registered by an entry point of the package's metadata,
which fsspec reads when it starts, and on ``import oxv.fs``. Paths are the entries' paths as
``oxv.Entry.path`` gives them (``/`` separators, names read in the mode of
``names``); the directories are those the paths imply. When several entries
have one path, the first is the one shown, as ``Archive[path]`` finds it.
Files are readable and seekable: each open file decodes its entry through
the package's streaming reader, on an archive of its own, so that several
may be read at once; a seek forward decodes on, one backward decodes again
from the entry's start. The read that reaches the end of an entry whose
bytes fail their CRC-32 raises ``oxv.CRCError``.
"""

from __future__ import annotations

import io
import os
from typing import Any, Callable, Dict, Optional

import fsspec
import fsspec.core
from fsspec.archive import AbstractArchiveFileSystem
from fsspec.implementations.local import LocalFileSystem

import oxv

__all__ = ["OXVFileSystem"]

_SKIP_PIECE = 1 << 16


class _EntryFile(io.RawIOBase):
    """An entry's bytes, seekable: a stream of the package's reader that is
    opened again from the entry's start when a seek goes back."""

    def __init__(self, open_archive: Callable[[], oxv.Archive], path: str, size: int) -> None:
        super().__init__()
        self._open_archive = open_archive
        self._path = path
        self.size = size
        self._archive: Optional[oxv.Archive] = None
        self._stream: Optional[io.BufferedIOBase] = None
        self._stream_position = 0  # where the stream stands in the entry
        self._position = 0  # where the next read starts

    def readable(self) -> bool:
        return True

    def seekable(self) -> bool:
        return True

    def tell(self) -> int:
        return self._position

    def seek(self, offset: int, whence: int = io.SEEK_SET) -> int:
        bases = {io.SEEK_SET: 0, io.SEEK_CUR: self._position, io.SEEK_END: self.size}
        if whence not in bases:
            raise ValueError(f"invalid whence ({whence})")
        position = bases[whence] + offset
        if position < 0:
            raise ValueError("negative seek position")
        self._position = position
        return position

    def _stream_at_position(self) -> io.BufferedIOBase:
        if self._stream is None or self._stream_position > self._position:
            self._close_stream()
            self._archive = self._open_archive()
            self._stream = self._archive.open(self._path)
            self._stream_position = 0
        while self._stream_position < self._position:
            skipped = len(self._stream.read(min(_SKIP_PIECE, self._position - self._stream_position)))
            if skipped == 0:
                break
            self._stream_position += skipped
        return self._stream

    def readinto(self, buffer: Any) -> int:
        if self.closed:
            raise ValueError("I/O operation on a closed file")
        stream = self._stream_at_position()
        if self._stream_position < self._position:
            return 0  # a seek past the end
        got = stream.readinto(buffer)
        self._stream_position += got
        self._position += got
        return got

    def _close_stream(self) -> None:
        if self._archive is not None:
            self._archive.close()
        self._archive = self._stream = None

    def close(self) -> None:
        self._close_stream()
        super().close()


class _OpenEntry(io.BufferedReader):
    """The buffered file ``open`` gives: ``size`` and ``name`` as fsspec's
    archive file systems give them."""

    def __init__(self, raw: _EntryFile, name: str, buffer_size: int) -> None:
        super().__init__(raw, buffer_size=buffer_size)
        self.size = raw.size
        self.entry_name = name

    @property
    def name(self) -> str:  # type: ignore[override]
        return self.entry_name


class OXVFileSystem(AbstractArchiveFileSystem):
    """An OXV archive's entries as a read-only file system.

    fo is the archive: a path or URL (opened with fsspec, with
    target_protocol and target_options), or an open binary file (read
    whole into memory unless it names a local file). names,
    salvage and raw_text read the archive as ``oxv.open`` does.
    """

    root_marker = ""
    protocol = "oxv"
    cachable = False

    def __init__(self, fo: Any = "", mode: str = "r", target_protocol: Optional[str] = None,
                 target_options: Optional[Dict[str, Any]] = None, block_size: int = 1 << 16, *,
                 names: str = "auto", salvage: bool = False, raw_text: bool = False, **kwargs: Any) -> None:
        super().__init__(self, **kwargs)
        if mode != "r":
            raise ValueError("oxv file systems are read-only: mode must be 'r'")
        if isinstance(fo, str):
            fo = fsspec.open(fo, mode="rb", protocol=target_protocol, **(target_options or {}))
        self.of = fo
        self.fo = fo.__enter__() if hasattr(fo, "__enter__") and not hasattr(fo, "read") else fo
        self.block_size = block_size
        self._reading = {"names": names, "salvage": salvage, "raw_text": raw_text}
        self._source = self._shared_source(fo)
        self._archive = self._open_archive()
        self.dir_cache: Optional[Dict[str, Dict[str, Any]]] = None

    @staticmethod
    def _shared_source(fo: Any) -> Any:
        """What each reader opens an archive of its own on: the path of an
        archive on the local file system (fsspec's or a file object's), the
        fsspec file that opens a new file object of it, or the bytes of any
        other file object, read once (one file object cannot serve readers
        at two places)."""
        if isinstance(getattr(fo, "fs", None), LocalFileSystem):
            return fo.path
        if hasattr(fo, "open") and not hasattr(fo, "read"):
            return fo
        name = getattr(fo, "name", None)
        if isinstance(name, str) and os.path.isfile(name):
            return name
        fo.seek(0)
        return fo.read()

    def _open_archive(self) -> oxv.Archive:
        """An archive of its own, for one reader."""
        source = self._source.open() if isinstance(self._source, fsspec.core.OpenFile) else self._source
        return oxv.open(source, **self._reading)

    @classmethod
    def _strip_protocol(cls, path: str) -> str:
        # paths are always relative to the archive's root
        return super()._strip_protocol(path).lstrip("/")

    def close(self) -> None:
        self._archive.close()

    def _get_dirs(self) -> None:
        if self.dir_cache is not None:
            return
        files: Dict[str, Dict[str, Any]] = {}
        for entry in self._archive:
            files.setdefault(entry.path, {
                "name": entry.path, "size": entry.size, "type": "file", "crc": entry.crc,
                "date": entry.datetime, "index": entry.index,
            })
        cache = {name + "/": {"name": name + "/", "size": 0, "type": "directory"}
                 for name in self._all_dirnames(list(files))}
        cache.update(files)
        self.dir_cache = cache

    def _open(self, path: str, mode: str = "rb", block_size: Optional[int] = None, autocommit: bool = True,
              cache_options: Optional[Dict[str, Any]] = None, **kwargs: Any) -> io.BufferedReader:
        if mode != "rb":
            raise ValueError("oxv file systems are read-only: open files with mode 'rb'")
        path = self._strip_protocol(path)
        info = self.info(path)
        if info["type"] != "file":
            raise IsADirectoryError(path)
        raw = _EntryFile(self._open_archive, path, info["size"])
        return _OpenEntry(raw, path, block_size or self.block_size)


fsspec.register_implementation("oxv", OXVFileSystem, clobber=True)
