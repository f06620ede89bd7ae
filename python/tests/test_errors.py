"""The package's exceptions come from the library's catalogue of errors:
every error the library has, from 1 to its last, has a name, a group and a
class, and the classes users catch keep their meaning."""

import pytest

import oxv
from oxv import _errors, _oxv


def test_every_error_of_the_library_has_a_name_a_group_and_a_class():
    catalogue = _oxv.error_catalogue()
    assert [code for code, _, _ in catalogue] == list(range(len(catalogue)))
    assert catalogue[0] == (0, "none", "none")
    assert len({name for _, name, _ in catalogue}) == len(catalogue)
    assert _oxv.error_name(len(catalogue)) == "unknown"
    for code, name, group in catalogue[1:]:
        error = _errors.from_library(code, "text")
        assert isinstance(error, oxv.Error)
        assert (error.code, error.name, error.group) == (code, name, group)
        assert error.outcome == _oxv.outcome_name(code)
        assert group != "none"


@pytest.mark.parametrize("name, cls", [
    ("not_an_archive", oxv.BadArchive),
    ("header_crc", oxv.BadArchive),
    ("bad_huffman_code", oxv.BadArchive),
    ("further_archive", oxv.BadArchive),
    ("crc_mismatch", oxv.CRCError),
    ("unsupported_method", oxv.Unsupported),
    ("encrypted", oxv.Encrypted),
    ("unsafe_path", oxv.UnsafePath),
    ("output_exists", oxv.OutputExists),
    ("kept_file", oxv.OutputExists),
    ("cannot_open", oxv.CannotOpen),
    ("write_failure", oxv.WriteFailure),
    ("entry_too_large", oxv.EntryTooLarge),
    ("out_of_memory", oxv.Error),
    ("misuse", oxv.Error),
])
def test_each_error_raises_the_class_users_catch(name, cls):
    error = _errors.from_library(_errors.CODES[name], "text")
    assert type(error) is cls


def test_a_number_the_library_does_not_know_is_a_plain_error():
    error = _errors.from_library(999, "text")
    assert type(error) is oxv.Error
    assert (error.name, error.group) == ("unknown", "misuse")
