"""python -m oxv l|t|x ARCHIVE: a quick look at an archive.

l lists the entries, t tests them, x extracts them below the current
directory (or -C DIR), making the directories they need. The exit status is
0 when everything was done, 1 otherwise.
"""

import argparse
import sys
from typing import List, Optional

import oxv


def _list(archive: oxv.Archive) -> int:
    print(f"{'Size':>12} {'Packed':>12} M {'Date':19} {'CRC':8}  Path")
    total = packed = 0
    for entry in archive:
        date = entry.datetime.isoformat(" ") if entry.datetime else "-"
        print(f"{entry.size:12} {entry.compressed_size:12} {entry.method} {date:19} {entry.crc:08X}  {entry.path}")
        total, packed = total + entry.size, packed + entry.compressed_size
    print(f"{total:12} {packed:12}   {len(archive)} entries")
    return 0


def _test(archive: oxv.Archive) -> int:
    results = archive.test()
    for result in results:
        print(f"{result.entry.path}  {'OK' if result.ok else result.error}")
    failed = sum(not result.ok for result in results)
    print(f"{len(results) - failed} OK, {failed} failed")
    return 1 if failed else 0


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(prog="python -m oxv", description="List, test or extract an OXV archive.")
    parser.add_argument("command", choices=["l", "t", "x"], help="l list, t test, x extract")
    parser.add_argument("archive")
    parser.add_argument("-C", dest="directory", default=".", help="extract below DIR")
    parser.add_argument("--salvage", action="store_true", help="read on past damage")
    options = parser.parse_args(argv)
    try:
        with oxv.open(options.archive, salvage=options.salvage) as archive:
            if options.command == "l":
                return _list(archive)
            if options.command == "t":
                return _test(archive)
            for path in archive.extractall(options.directory):
                print(path)
            return 0
    except oxv.Error as error:
        for entry, failure in getattr(error, "failures", []):
            print(f"{entry.path}: {failure}", file=sys.stderr)
        if not hasattr(error, "failures"):
            print(error, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
