// The JavaScript module (oxv.mjs, oxv_zip.mjs) under Node, on the archives
// of make_fixtures.sh, against what oxvex lists and extracts from them.
//
//   OXV_WEB_PAGE=build-web/page OXV_WEB_FIXTURES=DIR OXVEX=build/oxvex node web/tests/node_test.mjs
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, describe, test } from 'node:test';
import { pathToFileURL } from 'node:url';

const page = resolve(process.env.OXV_WEB_PAGE);
const fixtures = resolve(process.env.OXV_WEB_FIXTURES);
const oxvex = resolve(process.env.OXVEX);

const { loadOxvNode, fileSource } = await import(pathToFileURL(join(page, 'oxv_node.mjs')));
const { blobSource, bytesSource, errorGroup, errors, verdictStatus } = await import(pathToFileURL(join(page, 'oxv.mjs')));
const { ZipNames, damagedSuffix, latestZipDate, writeZip, zipDate } = await import(pathToFileURL(join(page, 'oxv_zip.mjs')));
const { unzipSync } = await import(pathToFileURL(join(page, 'fflate.mjs')));

const oxv = await loadOxvNode();
const sources = [];
const scratch = mkdtempSync(join(tmpdir(), 'oxv-web-'));
after(() => {
    sources.forEach((source) => source.close());
    rmSync(scratch, { recursive: true, force: true });
});

function open(name, options = {}) {
    const source = fileSource(join(fixtures, name));
    sources.push(source);
    return oxv.open(source, options);
}

const clean = ['sample.oxv', 'large.oxv', 'dates.oxv', 'text-high.oxv', ...[0, 1, 2, 3, 4].flatMap((m) => [`method-${m}.oxv`, `text-${m}.oxv`])];
const damaged = ['unsupported.oxv', 'bad-code.oxv', 'bad-crc.oxv', 'bad-name-crc.oxv', 'truncated.oxv'];

function jsonListing(name, salvage) {
    const options = salvage ? ['--salvage', '--json', 'l'] : ['--json', 'l'];
    const run = spawnSync(oxvex, [...options, join(fixtures, name)], { encoding: 'utf8' });
    return JSON.parse(run.stdout);
}

// The files `oxvex x` writes, by their path below the directory.
function extractedFiles(name, salvage = false, more = []) {
    const directory = mkdtempSync(join(scratch, 'x-'));
    const options = [...(salvage ? ['--salvage'] : []), ...more, '-q', '-p', '-C', directory, 'x'];
    spawnSync(oxvex, [...options, join(fixtures, name)]);
    const files = new Map();
    for (const path of readdirSync(directory, { recursive: true, withFileTypes: true })) {
        if (!path.isFile()) continue;
        const full = join(path.path, path.name);
        files.set(full.slice(directory.length + 1), readFileSync(full));
    }
    return files;
}

const ascii = (text) => /^[\x00-\x7f]*$/.test(text);

describe('errors', () => {
    test('errors and their groups are the module\'s catalogue: every error of the library, once', () => {
        const catalogue = oxv.module.errorCatalogue();
        assert.deepEqual(catalogue.map((entry) => entry.code), [...catalogue.keys()]);
        const snakeCase = (name) => name.replace(/[A-Z]/g, (letter) => `_${letter.toLowerCase()}`);
        assert.deepEqual(Object.entries(errors).map(([name, code]) => [snakeCase(name), code]),
                         catalogue.map((entry) => [entry.name, entry.code]));
        for (const entry of catalogue) assert.equal(errorGroup(entry.code), entry.group, entry.name);
        assert.equal(errorGroup(catalogue.length), 'misuse');
    });

    test('an entry\'s verdict follows its error\'s group', () => {
        const statuses = {
            none: 'ok', crcMismatch: 'crc', badHuffmanCode: 'damaged', readFailure: 'damaged',
            unsupportedMethod: 'unsupported', encrypted: 'unsupported', entryTooLarge: 'tooLarge',
            writeFailure: 'damaged',
        };
        for (const [name, status] of Object.entries(statuses)) assert.equal(verdictStatus(errors[name]), status, name);
    });
});

describe('listing', () => {
    for (const salvage of [false, true]) {
        for (const name of [...clean, ...damaged]) {
            test(`${name}${salvage ? ' in salvage mode' : ''} lists as oxvex --json l does`, () => {
                const expected = jsonListing(name, salvage);
                const listed = open(name, { salvage }).list();
                assert.equal(listed.header.date.replace(' ', 'T'), expected.archive.date);
                assert.equal(listed.header.comment, expected.archive.comment);
                assert.equal(listed.entries.length, expected.entries.length);
                listed.entries.forEach((entry, i) => {
                    const json = expected.entries[i];
                    if (ascii(json.path)) assert.equal(entry.path, json.path);
                    assert.deepEqual(
                        [entry.size, entry.packed, entry.method, entry.fileType, entry.hostOs, entry.accessMode,
                            entry.flags, entry.crc.toString(16).toUpperCase().padStart(8, '0'),
                            entry.date.replace(' ', 'T'), entry.comment],
                        [json.original_size, json.compressed_size, json.method, json.file_type, json.host_os,
                            json.access_mode, json.flags, json.crc, json.date, json.comment]);
                });
                assert.equal(listed.failure === null, expected.error === null, JSON.stringify(listed.failure));
                assert.deepEqual(listed.damage.map((region) => [region.offset, region.length, region.reachesEnd]),
                    (expected.damage ?? []).map((region) => [region.offset, region.length, region.reaches_end]));
            });
        }
    }

    test('names read as UTF-8: the file system names of the packed tree', () => {
        const paths = open('method-1.oxv').list().entries.map((entry) => entry.path);
        assert.deepEqual(paths, ['café.txt', 'docs/deeper/short.txt', 'docs/words.txt', 'empty.txt', 'program.bin']);
    });

    test('an archive that cannot be opened gives the library\'s message and detail', () => {
        const { header, failure } = open('not-an-archive.oxv').list();
        assert.equal(header, null);
        assert.equal(failure.code, 2);
        assert.equal(failure.message, 'Not an OXV archive');
        assert.match(failure.detail, /no main header in its first 25000 bytes/);
    });

    test('a source that throws is a failed read', () => {
        const bytes = readFileSync(join(fixtures, 'sample.oxv'));
        const source = bytesSource(bytes);
        const failing = {
            size: source.size,
            read: (offset, into) => {
                if (offset > 0) throw new Error('the disk went away');
                return source.read(offset, into.subarray(0, 100));
            },
        };
        const { failure } = oxv.open(failing).list();
        assert.equal(failure.code, errors.readFailure);
    });
});

// Each fixture's expected verdicts, by path, and the walk's failure: with
// salvage, when it differs, after the '|'.
const expectedVerdicts = {
    'unsupported.oxv': [{ 'docs/deeper/short.txt': 'unsupported' }, null],
    'bad-code.oxv': [{ 'docs/words.txt': 'damaged', 'empty.txt': null, 'program.bin': null }, errors.badHuffmanCode],
    'bad-code.oxv|salvage': [{ 'docs/words.txt': 'damaged' }, null],
    'bad-crc.oxv': [{ 'program.bin': 'crc' }, null],
    'bad-name-crc.oxv': [{ 'café.txt': 'crc' }, null],
    'truncated.oxv': [{ 'program.bin': 'crc' }, errors.readFailure],
    'truncated.oxv|salvage': [{ 'program.bin': 'crc' }, null],
};

describe('test', () => {
    for (const salvage of [false, true]) {
        for (const name of [...clean, ...damaged]) {
            test(`${name}${salvage ? ' in salvage mode' : ''}: each entry's verdict`, async () => {
                const [odd, failure] = expectedVerdicts[`${name}|salvage`] && salvage
                    ? expectedVerdicts[`${name}|salvage`] : expectedVerdicts[name] ?? [{}, null];
                const archive = open(name, { salvage });
                const all = archive.list().entries.map((entry) => entry.path);
                const tested = archive.test();
                const verdicts = Object.fromEntries(tested.entries.map((entry) => [entry.path, entry.verdict.status]));
                const expected = Object.fromEntries(all.map((path) => [path, path in odd ? odd[path] : 'ok'])
                    .filter(([, status]) => status !== null));
                assert.deepEqual(verdicts, expected);
                assert.equal(tested.failure?.code ?? null, failure);
                const bare = open(name, { salvage }).test(() => {}, { headers: false });
                assert.deepEqual(bare.entries, tested.entries.map(({ index, verdict }) => ({ index, verdict })));
                assert.deepEqual(bare.failure, tested.failure);
                // Tested in parts of 4 KiB, with a pause after every part.
                let pauses = 0;
                const parts = await open(name, { salvage }).testInParts(() => {}, {
                    headers: false, partBytes: 4096, pauseEvery: 0, pause: async () => { pauses += 1; },
                });
                assert.deepEqual(parts, bare);
                assert.ok(pauses >= bare.entries.length, `${pauses} pauses`);
            });
        }
    }

    test('a damaged entry\'s verdict carries the library\'s detail', () => {
        const words = open('bad-code.oxv', { salvage: true }).test().entries[2];
        assert.equal(words.verdict.code, errors.badHuffmanCode);
        assert.equal(words.verdict.message, 'Bad Huffman code');
        assert.match(words.verdict.detail, /^Bad Huffman code in entry docs\/words\.txt at offset \d+$/);
        // A name stored in code page 437 reads in the detail as in the listing.
        const cafe = open('bad-name-crc.oxv').test().entries[0];
        assert.deepEqual([cafe.path, cafe.verdict.status], ['café.txt', 'crc']);
        assert.match(cafe.verdict.detail, /^CRC error in entry café\.txt at offset \d+$/);
        const unsupported = open('unsupported.oxv').test().entries[1];
        assert.equal(unsupported.verdict.code, errors.unsupportedMethod);
    });

    // A source of slices of 64 KiB, two ahead, over a page that reads each
    // requested slice at once and delivers it at the worker's next pause
    // (deliver); counts has the bytes the worker reads itself and the most
    // bytes asked for and not yet delivered.
    function readingAheadSource(bytes) {
        const counts = { readHere: 0, mostAwaited: 0 };
        let asked = [];
        const source = blobSource(new Blob([bytes]), {
            sliceSize: 65536, missSize: 4096, ahead: 2,
            request: (offset, end) => {
                asked.push([offset, end]);
                const awaited = asked.reduce((total, [start, stop]) => total + stop - start, 0);
                counts.mostAwaited = Math.max(counts.mostAwaited, awaited);
            },
            readSync: (blob, start, end) => {
                counts.readHere += end - start;
                return new Uint8Array(bytes.subarray(start, end));
            },
        });
        const deliver = async () => {
            asked.forEach(([offset, end]) => source.deliver(offset, new Uint8Array(bytes.subarray(offset, end))));
            asked = [];
        };
        return { source, deliver, counts };
    }

    test('reading ahead: slices the page delivers serve the reads', async () => {
        const bytes = readFileSync(join(fixtures, 'large.oxv'));
        const { source, deliver, counts } = readingAheadSource(bytes);
        const archive = oxv.open(source);
        source.readAhead(true);
        // Twice: the second walk starts again at the archive's start.
        for (const walk of [1, 2]) {
            const tested = await archive.testInParts(() => {}, { partBytes: 16384, pauseEvery: 0, pause: deliver });
            assert.deepEqual(tested.entries.map((entry) => entry.verdict.status), ['ok'], `walk ${walk}`);
        }
        const { readHere } = counts;
        assert.ok(readHere < bytes.length / 4, `${readHere} of 2 × ${bytes.length} bytes read by the worker`);
        source.readAhead(false);
        assert.deepEqual(oxv.open(source).test().entries.map((entry) => entry.verdict.status), ['ok']);
    });

    test('reading ahead: a stretch read without a pause asks for no more than the slices ahead', async () => {
        // Salvage passes over a megabyte that holds no header in one step of
        // the walk, with no pause where slices could be delivered.
        const intact = readFileSync(join(fixtures, 'method-1.oxv'));
        const cut = oxv.open(bytesSource(intact)).list().entries[1].offset;
        const bytes = Buffer.concat([intact.subarray(0, cut), Buffer.alloc(1 << 20, 'A'), intact.subarray(cut)]);
        const { source, deliver, counts } = readingAheadSource(bytes);
        source.readAhead(true);
        const tested = await oxv.open(source, { salvage: true }).testInParts(() => {}, { pauseEvery: 0, pause: deliver });
        assert.deepEqual(tested, oxv.open(bytesSource(bytes), { salvage: true }).test());
        assert.equal(tested.damage.length, 1);
        assert.ok(counts.mostAwaited <= 3 * 65536, `${counts.mostAwaited} bytes asked for and not yet delivered`);
    });

    test('progress: reads reach the end of the archive, in order', () => {
        const ends = [];
        open('large.oxv', { onRead: (end) => ends.push(end) }).test();
        assert.ok(ends.length > 5, `${ends.length} reads`);
        assert.deepEqual(ends, [...ends].sort((a, b) => a - b));
        assert.equal(ends.at(-1), readFileSync(join(fixtures, 'large.oxv')).length);
    });
});

describe('extraction', () => {
    const salvaged = new Set(['bad-code.oxv']);
    for (const name of [...clean, ...damaged]) {
        test(`${name}: every entry's bytes as oxvex x writes them`, () => {
            const salvage = salvaged.has(name);
            const files = extractedFiles(name, salvage);
            const got = new Map();
            open(name, { salvage }).extract(null, (entry, pieces) => {
                if (entry.verdict.status === 'ok' || entry.verdict.status === 'crc') {
                    got.set(entry.outputPath, Buffer.concat(pieces));
                }
            });
            assert.deepEqual([...got.keys()].sort(), [...files.keys()].sort());
            for (const [path, bytes] of got) assert.ok(bytes.equals(files.get(path)), path);
        });
    }

    test('text entries: bit 7 cleared as oxvex x writes them, kept with rawText as oxvex -b x writes them', () => {
        for (const rawText of [false, true]) {
            const files = extractedFiles('text-high.oxv', false, rawText ? ['-b'] : []);
            const high = files.get('high.bin');
            assert.equal(high.some((byte) => byte >= 0x80), rawText);
            const got = new Map();
            open('text-high.oxv', { rawText }).extract(null, (entry, pieces) => {
                assert.equal(entry.verdict.status, 'ok');
                got.set(entry.outputPath, Buffer.concat(pieces));
            });
            assert.deepEqual(got, files, `rawText ${rawText}`);
            const zipped = unzipSync(Buffer.concat(writeZip(open('text-high.oxv', { rawText }), null).pieces));
            assert.deepEqual(new Map(Object.entries(zipped).map(([path, bytes]) => [path, Buffer.from(bytes)])), files);
        }
    });

    test('one entry by its index, the walk stopped behind it', () => {
        const reads = [];
        const { entry, bytes } = open('method-0.oxv', { onRead: (end) => reads.push(end) }).extractOne(1);
        assert.equal(entry.path, 'docs/deeper/short.txt');
        assert.equal(Buffer.from(bytes).toString(), 'short\n');
        assert.ok(Math.max(...reads) < 100000, 'the stored program.bin behind it is not read');
        assert.equal(open('sample.oxv').extractOne(4).entry, null);
    });

    test('a size limit: a 147-byte archive whose entry declares 2 GiB is refused before it decodes', () => {
        const { entry, pieces } = open('bomb.oxv').extractPieces(0, { sizeLimit: 512 * 2 ** 20 });
        assert.equal(entry.verdict.status, 'tooLarge');
        assert.equal(entry.verdict.code, errors.entryTooLarge);
        assert.deepEqual(pieces, []);
    });

    // A module of its own: the peak counts this extraction alone, not what
    // the salvage scans of the other tests held.
    test('the module\'s heap holds neither the archive nor an entry whole', async () => {
        const alone = await loadOxvNode();
        const source = fileSource(join(fixtures, 'large.oxv'));
        sources.push(source);
        alone.open(source).extract(null, () => {});
        assert.ok(alone.heapPeak() < 512 * 1024, `heap peak ${alone.heapPeak()}`);
    });
});

describe('ZIP', () => {
    test('hostile names: the ZIP holds the files oxvex x makes, under their names, and leaves out the rest', () => {
        const files = extractedFiles('hostile.oxv');
        const written = writeZip(open('hostile.oxv'), null);
        const members = unzipSync(Buffer.concat(written.pieces));
        assert.deepEqual(Object.keys(members).sort(), [...files.keys()].sort());
        for (const [path, bytes] of Object.entries(members)) assert.ok(files.get(path).equals(bytes), path);
        assert.deepEqual(written.left.map(({ path, reason }) => [path, reason]), [
            ['../up.txt', 'Unsafe path'],
            ['a/../../b.txt', 'Unsafe path'],
            ['dir/', 'its name is that of a folder'],
            ['drive.txt', 'an earlier entry has the name'],
            ['dir', 'an earlier entry has a folder of that name'],
            ['dir/dot.txt/under.txt', 'an earlier entry is the file dir/dot.txt, where this path needs a folder'],
            ['.', 'its name is that of a folder'],
            ['dir/.', 'its name is that of a folder'],
        ]);
    });

    test('ZipNames: the first entry keeps a name, in either order of file and folder', () => {
        const cases = [
            [['a', 'a'], [null, 'an earlier entry has the name']],
            [['a/b', 'a'], [null, 'an earlier entry has a folder of that name']],
            [['a', 'a/b/c'], [null, 'an earlier entry is the file a, where this path needs a folder']],
            [['a/b', 'a/c', 'ab', 'a/b/c'], [null, null, null, 'an earlier entry is the file a/b, where this path needs a folder']],
        ];
        for (const [paths, expected] of cases) {
            const names = new ZipNames();
            assert.deepEqual(paths.map((path) => names.take(path)), expected, paths.join(' '));
        }
    });

    // The entries of each archive whose CRC-32 fails: their members' names
    // end in .damaged.
    const crcErrors = { 'bad-crc.oxv': ['program.bin'] };
    for (const name of ['sample.oxv', 'method-4.oxv', 'text-1.oxv', 'bad-crc.oxv']) {
        test(`${name}: every entry in the ZIP file as oxvex x writes it`, () => {
            const damaged = crcErrors[name] ?? [];
            const files = new Map([...extractedFiles(name)].map(
                ([path, bytes]) => [damaged.includes(path) ? `${path}${damagedSuffix}` : path, bytes]));
            const written = writeZip(open(name), null);
            const members = unzipSync(Buffer.concat(written.pieces));
            assert.deepEqual(Object.keys(members).sort(), [...files.keys()].sort());
            for (const [path, bytes] of Object.entries(members)) assert.ok(files.get(path).equals(bytes), path);
        });
    }

    test('every stamp gets a date a ZIP member can carry, none keeps a member out', () => {
        const entries = open('dates.oxv').list().entries;
        const byName = Object.fromEntries(entries.map((entry) => [entry.path, entry]));
        const cases = [
            ['today.txt', [2024, 3, 15, 9, 30, 0], true, new Date(2024, 2, 15, 9, 30, 0)],
            ['future.txt', [2105, 6, 1, 12, 0, 0], true, latestZipDate],
            ['impossible.txt', [2024, 13, 1, 9, 30, 0], false, undefined],
        ];
        for (const [path, parts, real, date] of cases) {
            const entry = byName[path];
            assert.deepEqual([entry.stampParts, entry.stampReal], [parts, real], path);
            assert.deepEqual(zipDate(entry), date, path);
        }
        assert.deepEqual(latestZipDate, new Date(2099, 11, 31, 23, 59, 58));
        for (const wanted of [null, new Set([2])]) {
            const written = writeZip(open('dates.oxv'), wanted);
            const members = Object.keys(unzipSync(Buffer.concat(written.pieces)));
            assert.deepEqual(members, wanted === null ? ['today.txt', 'impossible.txt', 'future.txt'] : ['future.txt']);
            assert.deepEqual(written.left, []);
        }
    });

    test('limits: an entry past the entry limit, and the entries past the ZIP\'s, are left out', () => {
        // sample.oxv's sizes in its order: 841, 775, 31 and 2,568.
        const cases = [
            [{ entryLimit: 1000 }, ['readme.txt', 'notes/history.txt', 'stored.txt'], [['table.bin', 'entry']]],
            [{ totalLimit: 1700 }, ['readme.txt', 'notes/history.txt', 'stored.txt'], [['table.bin', 'zip']]],
            [{ totalLimit: 1630 }, ['readme.txt', 'notes/history.txt'], [['stored.txt', 'zip'], ['table.bin', 'zip']]],
            [{ entryLimit: 2 ** 20, totalLimit: 2 ** 20 }, ['readme.txt', 'notes/history.txt', 'stored.txt', 'table.bin'],
                []],
        ];
        for (const [limits, added, left] of cases) {
            const written = writeZip(open('sample.oxv'), null, limits);
            assert.deepEqual(written.added.map((member) => member.path), added, JSON.stringify(limits));
            assert.deepEqual(written.left.map((entry) => [entry.path, entry.limit]), left, JSON.stringify(limits));
            assert.deepEqual(Object.keys(unzipSync(Buffer.concat(written.pieces))), added);
        }
        const bomb = writeZip(open('bomb.oxv'), null, { entryLimit: 512 * 2 ** 20, totalLimit: 2 ** 30 });
        assert.deepEqual(bomb.left.map((entry) => [entry.path, entry.limit]), [['zeros.bin', 'entry']]);
    });

    test('a selection; entries that do not come out whole are left out with their reason', () => {
        const chosen = writeZip(open('sample.oxv'), new Set([1, 3]));
        assert.deepEqual(Object.keys(unzipSync(Buffer.concat(chosen.pieces))), ['notes/history.txt', 'table.bin']);
        const salvaged = writeZip(open('bad-code.oxv', { salvage: true }), null);
        assert.deepEqual(salvaged.left.map((entry) => entry.path), ['docs/words.txt']);
        assert.match(salvaged.left[0].reason, /^Bad Huffman code in entry/);
        assert.equal(salvaged.added.length, 4);
        const crc = writeZip(open('bad-crc.oxv'), null).added.find((member) => member.path === 'program.bin.damaged');
        assert.equal(crc.status, 'crc');
    });
});
