// Lists and tests an archive from memory with liboxv's module for JavaScript
// (the page's, web/binding/oxv_web.cpp) under Node: once as it is read and
// once in salvage mode. Prints each entry's stored path and verdict; the exit
// status is 0 only when both walks reach the end marker with every entry
// intact and give the same lines, and the catalogue of errors written beside
// the module (oxv_errors.mjs) is the module's own.
//
//   node wasm/smoke_test.mjs build-wasm/web/oxv_module.mjs examples/sample.oxv
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { isDeepStrictEqual } from 'node:util';

const [moduleFile, archiveFile] = process.argv.slice(2);
if (!moduleFile || !archiveFile) {
    console.error('usage: node smoke_test.mjs oxv_module.mjs ARCHIVE');
    process.exit(2);
}
const directory = dirname(resolve(moduleFile));
const { default: createOxvModule } = await import(pathToFileURL(resolve(moduleFile)));
const { errorCatalogue } = await import(pathToFileURL(join(directory, 'oxv_errors.mjs')));
const oxv = await createOxvModule({ wasmBinary: readFileSync(join(directory, 'oxv_module.wasm')) });

const catalogue = oxv.errorCatalogue();
const code = Object.fromEntries(catalogue.map((entry) => [entry.name, entry.code]));

// The archive's bytes as the binding reads them: copied into the module's
// memory at the pointer it gives.
function reader(bytes) {
    return {
        size: bytes.length,
        read(pointer, offset, count) {
            const piece = bytes.subarray(offset, offset + count);
            oxv.HEAPU8.set(piece, pointer);
            return piece.length;
        },
    };
}

// The walk's lines: "path: verdict" for each entry, then "end: ..." with the
// error that ended the walk; and whether every entry was intact.
function walk(bytes, salvage) {
    const reading = new oxv.ArchiveReading();
    try {
        const opened = reading.open(reader(bytes), salvage);
        if (opened !== code.none) throw new Error(`open: ${oxv.errorMessage(opened)}`);
        const lines = [];
        let intact = true;
        for (let step = reading.step(); step !== 'end'; step = reading.step()) {
            if (step === 'region') {
                lines.push('a damaged region passed over');
                intact = false;
                continue;
            }
            const { path } = reading.entry();
            const tested = reading.test();
            intact &&= tested === code.none;
            lines.push(`${path}: ${oxv.errorMessage(tested)}`);
        }
        const result = reading.walkError();
        lines.push(`end: ${result === code.none ? 'end marker' : oxv.errorMessage(result)}`);
        return { lines, intact: intact && result === code.none && lines.length > 1 };
    } finally {
        reading.delete();
    }
}

const bytes = readFileSync(archiveFile);
const plain = walk(bytes, false);
const salvaged = walk(bytes, true);
console.log(plain.lines.join('\n'));
const same = isDeepStrictEqual(plain.lines, salvaged.lines);
if (!same) console.error(`in salvage mode:\n${salvaged.lines.join('\n')}`);
const catalogued = isDeepStrictEqual(errorCatalogue, catalogue);
if (!catalogued) console.error('oxv_errors.mjs is not the module\'s catalogue of errors');
if (!plain.intact || !same || !catalogued) process.exit(1);
const entries = plain.lines.length - 1;
console.log(`${entries} entries tested, all intact, alike in salvage mode; ${catalogue.length} errors catalogued`);
