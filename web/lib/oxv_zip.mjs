// Entries of an OXV archive written into a ZIP file with fflate, for the
// page's downloads of several entries at once.
import { Zip, ZipDeflate } from './fflate.mjs';

// The path an entry takes in a ZIP file, as extraction below a directory
// takes it: '/' separators, without a drive prefix or leading separators;
// null when it is empty or climbs out with "..".
export function zipPath(path) {
    const relative = path.replace(/^[A-Za-z]:/, '').replace(/^\/+/, '');
    return relative === '' || relative.split('/').includes('..') ? null : relative;
}

// The last date and time the ZIP writer takes: it writes MS-DOS dates up to
// 2099, where the format itself and the stamps go on to 2107.
export const latestZipDate = new Date(2099, 11, 31, 23, 59, 58);

// The date a ZIP member takes for an entry: its stamp's fields as the
// library reads them, as local time, and latestZipDate for a later one; or
// undefined when the stamp names no real time (the member then takes the
// time of writing). No stamp keeps a member out of the ZIP file.
export function zipDate(entry) {
    if (!entry.stampReal) return undefined;
    const [year, month, ...time] = entry.stampParts;
    const date = new Date(year, month - 1, ...time);
    return date > latestZipDate ? latestZipDate : date;
}

// Decodes the entries whose indexes wanted holds (a Set; null for all) and
// writes those whose bytes come out whole (verdict ok or CRC error) into a
// ZIP file: its bytes as a list of pieces, the paths added with their
// status, the entries left out with their reason, and the failure that
// ended the walk, or null.
export function writeZip(archive, wanted) {
    const pieces = [];
    const writer = new Zip((failure, piece) => {
        if (failure) throw failure;
        pieces.push(piece);
    });
    const added = [];
    const left = [];
    const walk = archive.extract(wanted, (entry, bytes) => {
        const path = zipPath(entry.path);
        const status = entry.verdict.status;
        if (path === null || (status !== 'ok' && status !== 'crc')) {
            const reason = path === null ? 'Unsafe path' : entry.verdict.detail || entry.verdict.message;
            left.push({ path: entry.path, reason });
            return;
        }
        const member = new ZipDeflate(path, { level: 6 });
        member.mtime = zipDate(entry);
        writer.add(member);
        if (bytes.length === 0) member.push(new Uint8Array(0), true);
        bytes.forEach((piece, i) => member.push(piece, i === bytes.length - 1));
        added.push({ path, status });
    });
    writer.end();
    return { pieces, added, left, failure: walk.failure };
}
