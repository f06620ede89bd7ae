// Lists and tests an archive from memory with the decode core built for
// JavaScript, as a browser page would: once on one thread and once asking for
// four (a module built without threads decodes on its own thread all the
// same). Prints each entry's stored path and verdict; the exit status is 0
// only when both walks reach the end marker with every entry intact and give
// the same lines.
//
//   node wasm/smoke_test.mjs build-wasm/wasm/oxv_wasm.js examples/sample.oxv
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { resolve } from 'node:path';

const [moduleFile, archiveFile] = process.argv.slice(2);
if (!moduleFile || !archiveFile) {
    console.error('usage: node smoke_test.mjs MODULE.js ARCHIVE');
    process.exit(2);
}
const createOxvModule = createRequire(import.meta.url)(resolve(moduleFile));
const oxv = await createOxvModule();

const OXV_OK = 0;
const OXV_NAME_MODE_AUTO = 0;
const OXV_NAME_STORED_PATH = 1;
const pointerSize = 4;

const message = (code) => oxv.UTF8ToString(oxv._oxv_error_message(code));

// The walk's lines: "path: verdict" for each entry, then "end: ..." with the
// error that ended the walk; and whether every entry was intact.
function walk(bytes, threads) {
    const data = oxv._malloc(bytes.length);
    oxv.HEAPU8.set(bytes, data);
    const out = oxv._malloc(pointerSize);
    const opened = oxv._oxv_archive_open_memory(data, bytes.length, out);
    if (opened !== OXV_OK) throw new Error(`open: ${message(opened)}`);
    const archive = oxv.getValue(out, '*');
    oxv._oxv_archive_set_threads(archive, threads);
    const lines = [];
    let intact = true;
    let result;
    for (;;) {
        result = oxv._oxv_archive_next(archive, out);
        if (result !== OXV_OK || oxv.getValue(out, 'i32') === 0) break;
        const named = oxv._oxv_entry_name_utf8(oxv._oxv_archive_entry(archive), OXV_NAME_MODE_AUTO,
                                               OXV_NAME_STORED_PATH, out);
        if (named !== OXV_OK) throw new Error(`name: ${message(named)}`);
        const name = oxv.getValue(out, '*');
        const path = oxv.UTF8ToString(name);
        oxv._oxv_free(name);
        const tested = oxv._oxv_archive_test(archive, 0);
        intact &&= tested === OXV_OK;
        lines.push(`${path}: ${message(tested)}`);
    }
    lines.push(`end: ${result === OXV_OK ? 'end marker' : message(result)}`);
    oxv._oxv_archive_close(archive);
    oxv._free(out);
    oxv._free(data);
    return { lines, intact: intact && result === OXV_OK && lines.length > 1 };
}

const bytes = readFileSync(archiveFile);
const alone = walk(bytes, 1);
const ahead = walk(bytes, 4);
console.log(alone.lines.join('\n'));
const same = alone.lines.join('\n') === ahead.lines.join('\n');
if (!same) console.error(`with 4 threads:\n${ahead.lines.join('\n')}`);
if (!alone.intact || !same) process.exit(1);
console.log(`${alone.lines.length - 1} entries tested, all intact, alike with 1 and 4 threads`);
