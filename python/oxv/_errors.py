"""The exceptions of oxv, one class per kind of failure liboxv reports."""

from __future__ import annotations

from typing import Dict, List, Optional, Tuple, Type

from . import _oxv


class Error(Exception):
    """A failure liboxv reported. ``str()`` gives the library's own sentence,
    such as ``Bad Huffman code in entry DIR/FILE.TXT at offset 1234``.

    Attributes: ``code``, the library's error number (``OXV_*`` of oxv.h),
    and ``errno``, the system's error number behind it or 0.
    """

    def __init__(self, message: str, code: int = 0, errno: int = 0) -> None:
        super().__init__(message)
        self.code = code
        self.errno = errno
        self._ends_walk = False

    @property
    def name(self) -> str:
        """The library's name of the error, as ``header_crc``."""
        return NAMES.get(self.code, "unknown")

    @property
    def group(self) -> str:
        """The library's group of the error: ``damaged_archive``,
        ``damaged_data``, ``unsupported``, ``output``, ``system``, ``limit``
        or ``misuse``."""
        return GROUPS.get(self.code, "misuse")

    @property
    def outcome(self) -> str:
        """What became of the entry, in the words of ``oxvex --json`` and
        the manifest: ``crc_error``, ``damaged``, ``unsupported``,
        ``too_large``, ...; for an error of the archive, its name."""
        return _oxv.outcome_name(self.code)


class BadArchive(Error):
    """The archive's bytes are damaged or are no OXV archive."""


class CRCError(BadArchive):
    """An entry was read whole but its bytes differ from its stored CRC-32.

    ``stored_crc`` is the CRC-32 the header records, ``computed_crc`` the one
    the bytes have.
    """

    def __init__(self, message: str, code: int = 0, errno: int = 0, stored_crc: Optional[int] = None,
                 computed_crc: Optional[int] = None) -> None:
        super().__init__(message, code, errno)
        self.stored_crc = stored_crc
        self.computed_crc = computed_crc


class Unsupported(Error):
    """The entry needs a newer reader, or uses a method or file type this one
    does not decode."""


class Encrypted(Unsupported):
    """The entry is password encrypted."""


class UnsafePath(Error):
    """The entry's output name would leave the extraction directory: absolute,
    with a ``..`` component, or through a symbolic link."""


class OutputExists(Error, FileExistsError):
    """Something exists under the entry's output name; nothing was replaced."""


class CannotOpen(Error, OSError):
    """An archive, a directory or an output file cannot be opened or created."""


class WriteFailure(Error, OSError):
    """Writing an entry's bytes failed."""


class EntryTooLarge(Error):
    """The entry would pass the size cap."""


for _class in (Error, BadArchive, CRCError, Unsupported, Encrypted, UnsafePath, OutputExists, CannotOpen,
               WriteFailure, EntryTooLarge):
    _class.__module__ = "oxv"

# The library's catalogue of its errors: (number, name, group) of each, the
# numbers of oxv.h from 0 (none) up.
_CATALOGUE: List[Tuple[int, str, str]] = _oxv.error_catalogue()
CODES: Dict[str, int] = {name: code for code, name, _ in _CATALOGUE if code != 0}
NAMES: Dict[int, str] = {code: name for name, code in CODES.items()}
GROUPS: Dict[int, str] = {code: group for code, _, group in _CATALOGUE}

# The class of the errors of each group, and the errors that have a class of
# their own within it.
_GROUP_CLASSES: Dict[str, Type[Error]] = {
    "damaged_archive": BadArchive,
    "damaged_data": BadArchive,
    "unsupported": Unsupported,
    "output": OutputExists,
    "system": Error,
    "limit": EntryTooLarge,
    "misuse": Error,
}
_OWN_CLASSES: Dict[str, Type[Error]] = {
    "crc_mismatch": CRCError,
    "encrypted": Encrypted,
    "unsafe_path": UnsafePath,
    "cannot_open": CannotOpen,
    "write_failure": WriteFailure,
}
_CLASSES: Dict[int, Type[Error]] = {
    code: _OWN_CLASSES.get(name, _GROUP_CLASSES.get(GROUPS[code], Error)) for code, name in NAMES.items()
}


def from_library(code: int, message: str, errno: int = 0, stored_crc: Optional[int] = None,
                 computed_crc: Optional[int] = None, ends_walk: bool = False,
                 cause: Optional[BaseException] = None) -> Error:
    """The exception for a failure the library reported; ends_walk tells
    that the archive cannot be read on past it."""
    cls = _CLASSES.get(code, Error)
    if cls is CRCError:
        error: Error = CRCError(message, code, errno, stored_crc, computed_crc)
    else:
        error = cls(message, code, errno)
    error._ends_walk = ends_walk
    error.__cause__ = cause
    return error
