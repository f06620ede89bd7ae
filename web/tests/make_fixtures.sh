#!/usr/bin/env bash
# Builds the web tests' archives with oxvpack into OUTDIR:
#   sample.oxv              the project's sample
#   method-N.oxv            the files of tree/ packed with method N (0-4);
#                           text-N.oxv the same as text entries
#   text-high.oxv           café.txt and a line of bytes 0x80-0xFF as text
#                           entries: bit 7 tells raw text apart
#   large.oxv               one 2.9 MB text file, method 1: many reads of the source
#   many.oxv                3000 files of a few bytes each, method 1: a long listing
#   unsupported.oxv         method-1.oxv whose second entry has method 9
#   bad-code.oxv            method-1.oxv with words.txt's code lengths damaged
#   bad-crc.oxv             method-0.oxv with a byte of program.bin's stored data changed
#   bad-name-crc.oxv        method-0.oxv with a byte of café.txt's data changed:
#                           an error about a name stored in code page 437
#   truncated.oxv           method-4.oxv cut inside its third entry
#   not-an-archive.oxv      bytes with no archive header
#   dates.oxv               entries dated 2024-03-15 09:30:00, 2105-06-01
#                           12:00:00 (past what a ZIP writer may take) and
#                           2024-13-01 (a month 13: no real time)
#   bomb.oxv                one entry of 64 KiB of zeros whose header says
#                           it holds 2 GiB
#   long.oxv                one entry whose path is longer than any table
#                           column shows
#   hostile.oxv             entries whose names no unzip should take as
#                           they stand: a drive, "..", "." and empty
#                           components, a folder's name with data, a name
#                           twice, a file where a folder is due
#
#   bash web/tests/make_fixtures.sh OXVPACK OUTDIR
set -euo pipefail
oxvpack=$(realpath "$1")
out=$2
here=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$out"
mkdir -p "$out/tree/docs/deeper"
cd "$out"

seq 1 2000 | sed 's/$/ lines of text that repeat themselves/' > tree/docs/words.txt
printf 'short\n' > tree/docs/deeper/short.txt
: > tree/empty.txt
head -c 20000 "$oxvpack" > tree/program.bin
printf 'caf\xc3\xa9\n' > "tree/caf$(printf '\xc3\xa9').txt"
seq 1 400000 > large.txt

stamp=(--stamp 20240315093000)
for method in 0 1 2 3 4; do
    (cd tree && "$oxvpack" -m "$method" "${stamp[@]}" "../method-$method.oxv" . >/dev/null)
    (cd tree && "$oxvpack" -m "$method" -t "${stamp[@]}" "../text-$method.oxv" docs empty.txt >/dev/null)
done
printf "$(printf '\\%03o' $(seq 128 255))\n" > tree/high.bin
(cd tree && "$oxvpack" -m 1 -t "${stamp[@]}" ../text-high.oxv caf*.txt high.bin >/dev/null 2>&1)
rm tree/high.bin
"$oxvpack" -m 1 "${stamp[@]}" large.oxv large.txt >/dev/null
mkdir -p many/lists
for number in $(seq -w 1 3000); do
    echo "$number" > "many/lists/$number.txt"
done
(cd many && "$oxvpack" -m 1 "${stamp[@]}" ../many.oxv . >/dev/null)
mkdir dates hostile bomb
long_folder=long/a-folder-with-a-rather-long-name/another-folder-whose-name-goes-on/and-one-more-level-of-folders
mkdir -p "$long_folder"
echo long > "$long_folder/a-file-whose-name-is-long-enough-to-be-cut-in-any-table.txt"
(cd long && "$oxvpack" -m 1 "${stamp[@]}" ../long.oxv . >/dev/null)
head -c 65536 /dev/zero > bomb/zeros.bin
(cd bomb && "$oxvpack" -m 1 "${stamp[@]}" ../bomb.oxv zeros.bin >/dev/null)
for number in $(seq -w 1 13); do echo "entry $number" > "hostile/$number"; done
(cd hostile && "$oxvpack" -m 1 "${stamp[@]}" ../hostile.oxv $(seq -w 1 13) >/dev/null)
for name in today future impossible; do echo "$name" > "dates/$name.txt"; done
(cd dates && "$oxvpack" -m 1 "${stamp[@]}" ../dates.oxv today.txt impossible.txt --stamp 21050601120000 future.txt \
    >/dev/null)
cp "$here/examples/sample.oxv" sample.oxv

# Copies changed in one entry each: method-1.oxv's second entry's method
# set to 9 (its header CRC-32 mended) and a byte of the code lengths at the
# start of its words.txt's data; a byte in the middle of method-0.oxv's
# program.bin, and of its café.txt (stored as "caf\x82.txt"), whose stored
# copies then fail only their CRC-32.
/usr/bin/python3 - <<'PYTHON'
import struct, zlib

def headers(archive):
    """Each entry's name, where its basic header and its data start."""
    at, first = 0, True
    while (basic_size := struct.unpack_from('<H', archive, at + 2)[0]) != 0:
        basic = at + 4
        data = basic + basic_size + 4
        while (extended := struct.unpack_from('<H', archive, data)[0]) != 0:
            data += 2 + extended + 4
        data += 2
        if not first:
            name = archive[basic + archive[basic]:].split(b'\0')[0].decode('latin-1')
            yield name, basic, data
        compressed = 0 if first else struct.unpack_from('<I', archive, basic + 12)[0]
        at, first = data + compressed, False

def changed(source, target, change):
    archive = bytearray(open(source, 'rb').read())
    change(archive, list(headers(archive)))
    open(target, 'wb').write(archive)

def unsupported_method(archive, entries):
    _, basic, data = entries[1]
    archive[basic + 5] = 9
    struct.pack_into('<I', archive, data - 6, zlib.crc32(archive[basic:data - 6]))

def flipped(name, where):
    def change(archive, entries):
        _, basic, data = next(entry for entry in entries if entry[0] == name)
        archive[data + where(struct.unpack_from('<I', archive, basic + 12)[0])] ^= 0xFF
    return change

def record(archive, name):
    """The entry's basic header: where it starts and its size."""
    _, basic, _ = next(entry for entry in headers(archive) if entry[0] == name)
    return basic, struct.unpack_from('<H', archive, basic - 2)[0]

def fields_set(name, stamp=None, original_size=None):
    """The entry's fields changed, its header CRC-32 mended."""
    def change(archive, entries):
        basic, size = record(archive, name)
        if stamp is not None:
            struct.pack_into('<I', archive, basic + 8, stamp)
        if original_size is not None:
            struct.pack_into('<I', archive, basic + 16, original_size)
        struct.pack_into('<I', archive, basic + size, zlib.crc32(archive[basic:basic + size]))
    return change

def renamed(names):
    """Each entry named anew, its header's size and CRC-32 mended."""
    def change(archive, entries):
        for old, new in reversed(list(zip(entries, names))):
            name, basic, data = old
            size = struct.unpack_from('<H', archive, basic - 2)[0]
            header = archive[basic:basic + size]
            name_end = header.index(0, header[0])
            header[header[0]:name_end] = new
            struct.pack_into('<H', header, 24, header[0] + new.rfind(b'\\') + 1)
            record = struct.pack('<H', len(header)) + header + struct.pack('<I', zlib.crc32(header))
            archive[basic - 2:basic + size + 4] = record
    return change

def dos_stamp(year, month, day, hour, minute, second):
    return (year - 1980) << 25 | month << 21 | day << 16 | hour << 11 | minute << 5 | second // 2

changed('method-1.oxv', 'unsupported.oxv', unsupported_method)
changed('hostile.oxv', 'hostile.oxv', renamed([
    b'C:\\drive.txt', b'..\\up.txt', b'a\\..\\..\\b.txt', b'dir\\.\\dot.txt', b'dir\\\\empty.txt',
    b'dir\\', b'drive.txt', b'dir', b'dir\\dot.txt\\under.txt', b'\\abs\\root.txt', b'.', b'ok.txt',
    b'dir\\.']))
changed('bomb.oxv', 'bomb.oxv', fields_set('zeros.bin', original_size=0x7FFFFFF0))
changed('dates.oxv', 'dates.oxv', fields_set('impossible.txt', stamp=dos_stamp(2024, 13, 1, 9, 30, 0)))
changed('method-1.oxv', 'bad-code.oxv', flipped('docs\\words.txt', lambda size: 2))
changed('method-0.oxv', 'bad-crc.oxv', flipped('program.bin', lambda size: size // 2))
changed('method-0.oxv', 'bad-name-crc.oxv', flipped('caf\x82.txt', lambda size: 1))
PYTHON
head -c $(( $(stat -c %s method-4.oxv) * 2 / 3 )) method-4.oxv > truncated.oxv
head -c 30000 /dev/zero > not-an-archive.oxv
rm -r large.txt many dates hostile bomb long
