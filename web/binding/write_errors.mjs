// Writes the library's catalogue of errors, as the linked module gives it, into
// a JavaScript module beside it (oxv_errors.mjs) at the build: oxv.mjs names
// the errors it tells apart from it, and no table of them is typed twice.
//
//   node write_errors.mjs MODULE_DIR   (reads oxv_module.mjs and .wasm there)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [directory] = process.argv.slice(2);
const { default: createOxvModule } = await import(pathToFileURL(join(directory, 'oxv_module.mjs')));
const module = await createOxvModule({ wasmBinary: readFileSync(join(directory, 'oxv_module.wasm')) });
const lines = module.errorCatalogue().map((entry) => `    ${JSON.stringify(entry)},`);
writeFileSync(join(directory, 'oxv_errors.mjs'), [
    '// The library\'s errors, { code, name, group } each, from none (0) to its last:',
    '// written at the build from the module\'s errorCatalogue() by web/binding/write_errors.mjs.',
    'export const errorCatalogue = Object.freeze([',
    ...lines,
    '].map(Object.freeze));',
    '',
].join('\n'));
