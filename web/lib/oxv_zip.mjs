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

// The stamp's local date and time as stored, or undefined when its fields
// name no real time (the ZIP entry then takes the time of writing).
export function stampDate(stamp) {
    const fields = [1980 + (stamp >>> 25), ((stamp >>> 21) & 15) - 1, (stamp >>> 16) & 31,
        (stamp >>> 11) & 31, (stamp >>> 5) & 63, (stamp & 31) * 2];
    const date = new Date(...fields);
    const back = [date.getFullYear(), date.getMonth(), date.getDate(), date.getHours(), date.getMinutes(),
        date.getSeconds()];
    return back.every((value, i) => value === fields[i]) ? date : undefined;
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
        member.mtime = stampDate(entry.stamp);
        writer.add(member);
        if (bytes.length === 0) member.push(new Uint8Array(0), true);
        bytes.forEach((piece, i) => member.push(piece, i === bytes.length - 1));
        added.push({ path, status });
    });
    writer.end();
    return { pieces, added, left, failure: walk.failure };
}
