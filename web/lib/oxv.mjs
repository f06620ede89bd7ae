// OXV archives from JavaScript: lists, tests and extracts the entries of an
// archive through the WebAssembly build of liboxv (oxv_module.mjs), in a
// Web Worker or under Node. The archive's bytes come from a source, read a
// piece at a time as the library asks for them:
//
//     const oxv = await loadOxv();
//     const archive = oxv.open(blobSource(file), { salvage: false });
//     const { header, entries, damage, failure } = archive.list();
//
// A source is { size, read(offset, into) }: read copies up to into.length
// bytes of the archive from offset on into the Uint8Array into and returns
// how many it copied, 0 at the end.
import createOxvModule from './oxv_module.mjs';
import { errorCatalogue } from './oxv_errors.mjs';

// An error's name in JavaScript's case: crc_mismatch as crcMismatch.
const camelCase = (name) => name.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());

// The library's error values (oxv::error) by their names, as
// errors.crcMismatch, from the library's catalogue.
export const errors = Object.freeze(Object.fromEntries(
    errorCatalogue.map(({ code, name }) => [camelCase(name), code])));

const groups = new Map(errorCatalogue.map(({ code, group }) => [code, group]));

// The library's group of an error value: none, damaged_archive,
// damaged_data, unsupported, output, system, limit or misuse (that of a
// value the library does not know).
export function errorGroup(code) {
    return groups.get(code) ?? 'misuse';
}

// What a test or an extraction found for an entry: ok, crc (the bytes came
// out but their CRC-32 differs), unsupported (the entry cannot be decoded
// here), tooLarge (it would pass the extraction's size limit) or damaged
// (its data could not be decoded).
export function verdictStatus(code) {
    if (code === errors.crcMismatch) return 'crc';
    switch (errorGroup(code)) {
        case 'none': return 'ok';
        case 'unsupported': return 'unsupported';
        case 'limit': return 'tooLarge';
        default: return 'damaged';
    }
}

// A source over bytes in memory.
export function bytesSource(bytes) {
    return {
        size: bytes.length,
        read(offset, into) {
            const piece = bytes.subarray(offset, offset + into.length);
            into.set(piece);
            return piece.length;
        },
    };
}

// A source over a Blob or File, for a Web Worker: slices of sliceSize bytes
// are read synchronously, one kept at a time, so that the archive is never
// held whole anywhere. Each synchronous read of a file costs Chromium some
// milliseconds whatever its size: slices of 1 MiB read a file at under
// 100 MB/s there, slices of 8 MiB several times faster.
//
// A synchronous read takes the worker's own time, which decoding could use.
// Given request(offset, end), and while readAhead(true) holds, the source
// asks for the `ahead` slices that follow the one being read; the page reads
// them asynchronously and hands each to deliver(offset, bytes), which the
// worker calls from its event loop (between the parts of testInParts). A
// read that finds no slice delivered reads missSize bytes itself, a smaller
// piece, to go on sooner. No more is asked for while the slices on their
// way come to `ahead` slices' bytes: a stretch read without a pause (a
// salvage scan over a damaged region, a large entry tested at once) reads on
// past them, and the page would otherwise read all of it and hand it over at
// once. readSync(blob, start, end) reads a piece synchronously.
export function blobSource(blob, {
    sliceSize = 8 << 20, request = null, ahead = 2, missSize = 1 << 20, readSync = readBlobSync,
} = {}) {
    let current = { start: 0, bytes: new Uint8Array(0) };
    let delivered = [];  // slices read ahead, not yet read from
    let readingAhead = false;
    let requestedEnd = 0;  // the end of the slices asked for
    let requestSize = missSize;  // the size of the next slice asked for
    let awaited = new Map();  // the end of each slice asked for and not yet delivered, by its offset
    const endOf = (slice) => slice.start + slice.bytes.length;
    const awaitedBytes = () => [...awaited].reduce((total, [start, end]) => total + end - start, 0);
    const covers = (slice, offset) => offset >= slice.start && offset < endOf(slice);

    function sliceAt(offset, count) {
        if (covers(current, offset)) return current;
        const ready = delivered.find((slice) => covers(slice, offset));
        if (ready !== undefined) return ready;
        // A short read is no end to the library: a miss reads no more than
        // missSize, whatever the library asks for.
        const end = Math.min(blob.size, offset + (readingAhead ? missSize : Math.max(sliceSize, count)));
        return { start: offset, bytes: readSync(blob, offset, end) };
    }

    // Keeps the delivered slices near offset, and asks for those up to
    // `ahead` slices beyond it; after a move back (a walk started again) it
    // asks anew from the slice being read. The first slices asked for are
    // small, each twice the last up to sliceSize, so that the first comes
    // soon.
    function askAhead(offset) {
        const reach = offset + (ahead + 1) * sliceSize;
        delivered = delivered.filter((slice) => endOf(slice) > offset && slice.start < reach && slice !== current);
        if (requestedEnd < endOf(current) || requestedEnd > reach) {
            requestedEnd = endOf(current);
            requestSize = missSize;
        }
        const wanted = Math.min(blob.size, offset + ahead * sliceSize);
        while (requestedEnd < wanted && awaitedBytes() < ahead * sliceSize) {
            const end = Math.min(blob.size, requestedEnd + requestSize);
            request(requestedEnd, end);
            awaited.set(requestedEnd, end);
            requestedEnd = end;
            requestSize = Math.min(sliceSize, 2 * requestSize);
        }
    }

    return {
        size: blob.size,
        read(offset, into) {
            current = sliceAt(offset, into.length);
            if (readingAhead) askAhead(offset);
            const piece = current.bytes.subarray(offset - current.start, offset - current.start + into.length);
            into.set(piece);
            return piece.length;
        },
        // Turns reading ahead on or off; slices still on their way are not
        // kept.
        readAhead(on) {
            readingAhead = on && request !== null;
            delivered = [];
            requestedEnd = 0;
            awaited = new Map();
        },
        // Keeps a slice asked for since reading ahead was last turned on.
        deliver(offset, bytes) {
            if (awaited.delete(offset)) delivered.push({ start: offset, bytes });
        },
    };
}

// Bytes start to end of a Blob, read as a Web Worker can, synchronously.
function readBlobSync(blob, start, end) {
    return new Uint8Array(new FileReaderSync().readAsArrayBuffer(blob.slice(start, end)));
}

// Loads the WebAssembly module. Options go to the module's factory: under
// Node, wasmBinary hands it the .wasm's bytes (oxv_node.mjs does).
export async function loadOxv(moduleOptions = {}) {
    return new Oxv(await createOxvModule(moduleOptions));
}

export class Oxv {
    constructor(module) {
        this.module = module;
    }

    get libraryVersion() {
        return this.module.libraryVersion();
    }

    // The most bytes the module's heap has held at once.
    heapPeak() {
        return this.module.heapPeak();
    }

    // An archive over the source; salvage reads on past damage. onRead, when
    // given, is called with the end offset of every read, for progress.
    // rawText has text entries come out as stored, bit 7 kept (the
    // program's -b); by default bit 7 is cleared, as the program writes them.
    open(source, { salvage = false, onRead = null, rawText = false } = {}) {
        return new OxvArchive(this.module, source, salvage, onRead, rawText);
    }
}

// An archive. The library reads an archive once, from its start to its end
// marker; each call here is one such reading, which steps over the data of
// the entries it leaves alone. Entries are known by their index in the walk.
export class OxvArchive {
    // The library's message of each error value met, asked of the module once.
    #messages = new Map();

    constructor(module, source, salvage, onRead, rawText = false) {
        this.module = module;
        this.source = source;
        this.salvage = salvage;
        this.onRead = onRead;
        this.rawText = rawText;
    }

    // The archive's main header, entries, damaged regions passed over
    // (salvage) and the failure that ended the walk, or null.
    list() {
        return this.#walk(() => {});
    }

    // Tests every entry: each entry's verdict is set, and onEntry(entry) is
    // called after each. headers false leaves each entry its index and
    // verdict alone, for a caller that holds the listing already: reading
    // an entry's header fields costs more than testing a small entry.
    test(onEntry = () => {}, { headers = true } = {}) {
        return this.#walk((reading, entry) => {
            entry.verdict = this.#verdict(reading, reading.test());
            onEntry(entry);
        }, headers);
    }

    // Tests every entry as test does, a part of at most partBytes decoded
    // bytes at a time, and awaits pause() whenever pauseEvery milliseconds
    // have passed since the last pause: the caller's event loop runs there,
    // as a worker's must for the messages it waits for (readAheadSource).
    // Resolves to what test returns.
    async testInParts(onEntry = () => {}, {
        headers = true, pause = async () => {}, pauseEvery = 4, partBytes = 1 << 20,
    } = {}) {
        let paused = performance.now();
        const steps = this.#steps(headers);
        try {
            for (;;) {
                const step = steps.next();
                if (step.done) return step.value;
                const { reading, entry } = step.value;
                let code;
                do {
                    code = reading.testPart(partBytes);
                    if (performance.now() - paused >= pauseEvery) {
                        await pause();
                        paused = performance.now();
                    }
                } while (code === -1);
                entry.verdict = this.#verdict(reading, code);
                onEntry(entry);
            }
        } finally {
            steps.return();
        }
    }

    // Decodes the entries whose indexes wanted holds (a Set; null for all)
    // and calls onEntry(entry, pieces) with each one's bytes as a list of
    // Uint8Arrays and its verdict set; an entry that could not be decoded
    // whole comes with the pieces decoded before the failure. sizeLimit(entry),
    // asked before each entry is decoded, caps the bytes it may produce (0
    // for no cap): one that declares more is not decoded, one that produces
    // more stops at the cap, and either has the verdict tooLarge, so that
    // the pieces held never pass the cap.
    extract(wanted, onEntry, { sizeLimit = () => 0 } = {}) {
        const last = wanted === null ? Infinity : Math.max(-1, ...wanted);
        return this.#walk((reading, entry, index) => {
            if (wanted !== null && !wanted.has(index)) return index < last;
            reading.setEntrySizeLimit(sizeLimit(entry));
            const pieces = [];
            entry.verdict = this.#verdict(reading, reading.extract((view) => pieces.push(view.slice())));
            onEntry(entry, pieces);
            return index < last;
        });
    }

    // One entry's bytes as a list of pieces, with the entry and its verdict;
    // null when the walk ends before the entry. sizeLimit caps the entry's
    // bytes as extract's does.
    extractPieces(index, { sizeLimit = 0 } = {}) {
        let found = null;
        const walk = this.extract(new Set([index]), (entry, pieces) => {
            found = { entry, pieces };
        }, { sizeLimit: () => sizeLimit });
        return found === null ? { entry: null, pieces: null, failure: walk.failure } : { ...found, failure: null };
    }

    // One entry's bytes as a single Uint8Array, as extractPieces gives them.
    extractOne(index, options = {}) {
        const { entry, pieces, failure } = this.extractPieces(index, options);
        return { entry, bytes: pieces === null ? null : joined(pieces), failure };
    }

    // Walks the archive from a new opening; visit(reading, entry, index) is
    // called at each entry and may decode it; its false ends the walk early.
    // Without headers an entry is { index } alone.
    #walk(visit, headers = true) {
        const steps = this.#steps(headers);
        try {
            for (;;) {
                const step = steps.next();
                if (step.done) return step.value;
                const { reading, entry, result } = step.value;
                if (visit(reading, entry, entry.index) === false) return result;
            }
        } finally {
            steps.return();
        }
    }

    // The walk itself, from a new opening: yields { reading, entry, result }
    // at each entry, with the result so far, and returns the result: the
    // main header, entries, damaged regions and the failure that ended the
    // walk, or null. A caller that stops early calls return(), which lets
    // the reading go.
    *#steps(headers) {
        const reading = new this.module.ArchiveReading();
        const result = { header: null, entries: [], damage: [], failure: null };
        reading.setRawText(this.rawText);
        try {
            const opened = reading.open(this.#reader(), this.salvage);
            if (opened !== errors.none) {
                result.failure = this.#failure(reading, opened);
                return result;
            }
            result.header = reading.mainHeader();
            for (;;) {
                const code = reading.next();
                if (code === errors.skippedDamage) {
                    const region = reading.damage();
                    result.damage.push({ ...region, message: this.message(region.reason) });
                    continue;
                }
                if (code !== errors.none) {
                    result.failure = this.#failure(reading, code);
                    return result;
                }
                if (!reading.found()) return result;
                const entry = headers ? this.#header(reading, result.entries.length) : { index: result.entries.length };
                result.entries.push(entry);
                yield { reading, entry, result };
            }
        } finally {
            reading.delete();
        }
    }

    // The entry the reading stands at, with its fields and its index.
    #header(reading, index) {
        const entry = reading.entry();
        entry.index = index;
        entry.offset = reading.entryOffset();
        entry.support = reading.entrySupport();
        return entry;
    }

    // The object the binding reads through: it copies into the module's
    // memory at the pointer the library gives. An exception of the source
    // is a failed read, which the library reports as such.
    #reader() {
        const { module, source, onRead } = this;
        return {
            size: source.size,
            read(pointer, offset, count) {
                try {
                    const got = source.read(offset, module.HEAPU8.subarray(pointer, pointer + count));
                    if (onRead !== null) onRead(offset + got);
                    return got;
                } catch {
                    return -1;
                }
            },
        };
    }

    // The library's message of an error value, as "Unsafe path".
    message(code) {
        if (!this.#messages.has(code)) this.#messages.set(code, this.module.errorMessage(code));
        return this.#messages.get(code);
    }

    #verdict(reading, code) {
        const verdict = { code, status: verdictStatus(code), message: this.message(code), detail: '' };
        if (code !== errors.none) verdict.detail = reading.errorText();
        if (code === errors.crcMismatch) verdict.computedCrc = reading.computedCrc();
        return verdict;
    }

    #failure(reading, code) {
        return { code, message: this.message(code), detail: reading.errorText() };
    }
}

// The pieces as one array.
export function joined(pieces) {
    const bytes = new Uint8Array(pieces.reduce((total, piece) => total + piece.length, 0));
    let at = 0;
    for (const piece of pieces) {
        bytes.set(piece, at);
        at += piece.length;
    }
    return bytes;
}
