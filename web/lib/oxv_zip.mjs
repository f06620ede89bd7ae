// Entries of an OXV archive written into a ZIP file with fflate, for the
// page's downloads of several entries at once.
import { Zip, ZipDeflate } from './fflate.mjs';
import { errors } from './oxv.mjs';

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

// The names of a ZIP file's members, given as extraction below a directory
// gives its files: the first entry to take a name keeps it, and no later
// one takes it again, nor has its data where an earlier member's path needs
// a folder, nor needs a folder where an earlier member is a file. Any unzip
// then makes every member where its name says, and nothing twice.
export class ZipNames {
    #files = new Set();
    #folders = new Set();

    // Takes the path (as oxv::output_path gives it: plain components joined
    // by '/') and returns null, or leaves it and returns why.
    take(path) {
        const parts = path.split('/');
        const folders = parts.slice(0, -1).map((_, i) => parts.slice(0, i + 1).join('/'));
        if (this.#files.has(path)) return 'an earlier entry has the name';
        if (this.#folders.has(path)) return 'an earlier entry has a folder of that name';
        const file = folders.find((folder) => this.#files.has(folder));
        if (file !== undefined) return `an earlier entry is the file ${file}, where this path needs a folder`;
        this.#files.add(path);
        for (const folder of folders) this.#folders.add(folder);
        return null;
    }
}

// Why an entry whose output path the library refused is left out.
function refusedPath(archive, entry) {
    if (entry.outputVerdict === errors.outputExists) return 'its name is that of a folder';
    return archive.message(entry.outputVerdict);
}

// What the name of a member whose CRC-32 differs from the stored one ends with.
export const damagedSuffix = '.damaged';

// Decodes the entries whose indexes wanted holds (a Set; null for all) and
// writes those whose bytes come out whole (verdict ok or CRC error) into a
// ZIP file, each under the path extraction below a directory gives it
// (ZipNames), with damagedSuffix after it for a CRC error: its bytes as a list of pieces, the paths added with their
// status, the entries left out with their reason, and the failure that
// ended the walk, or null. entryLimit caps the bytes of each entry and
// totalLimit those of all the members (0 for no cap), so that the bytes held
// never pass them: an entry that would pass either is left out with `limit`
// 'entry' or 'zip' beside its reason.
export function writeZip(archive, wanted, { entryLimit = 0, totalLimit = 0 } = {}) {
    let held = 0;  // the bytes of the members added
    let zipCaps = false;  // whether the ZIP's cap is the current entry's
    const sizeLimit = () => {
        const left = totalLimit === 0 ? Infinity : Math.max(1, totalLimit - held);
        const cap = Math.min(entryLimit === 0 ? Infinity : entryLimit, left);
        zipCaps = left < (entryLimit || Infinity);
        return cap === Infinity ? 0 : cap;
    };
    const pieces = [];
    const writer = new Zip((failure, piece) => {
        if (failure) throw failure;
        pieces.push(piece);
    });
    const names = new ZipNames();
    const added = [];
    const left = [];
    const walk = archive.extract(wanted, (entry, bytes) => {
        const status = entry.verdict.status;
        if (status !== 'ok' && status !== 'crc') {
            const limit = status === 'tooLarge' ? (zipCaps ? 'zip' : 'entry') : null;
            left.push({ path: entry.path, reason: entry.verdict.detail || entry.verdict.message, limit });
            return;
        }
        // A member whose bytes fail their CRC-32 says so in its name, which
        // every unzip shows: the ZIP's own CRC-32 is that of the bytes.
        const path = status === 'crc' ? `${entry.outputPath}${damagedSuffix}` : entry.outputPath;
        const refused = entry.outputVerdict !== errors.none ? refusedPath(archive, entry) : names.take(path);
        if (refused !== null) {
            left.push({ path: entry.path, reason: refused, limit: null });
            return;
        }
        const member = new ZipDeflate(path, { level: 6 });
        member.mtime = zipDate(entry);
        writer.add(member);
        if (bytes.length === 0) member.push(new Uint8Array(0), true);
        bytes.forEach((piece, i) => member.push(piece, i === bytes.length - 1));
        added.push({ path, status });
        held += bytes.reduce((total, piece) => total + piece.length, 0);
    }, { sizeLimit });
    writer.end();
    return { pieces, added, left, failure: walk.failure };
}
