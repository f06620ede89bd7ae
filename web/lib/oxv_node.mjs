// oxv.mjs under Node: the module loaded from the .wasm beside it, and a
// source that reads a file a piece at a time.
import { closeSync, fstatSync, openSync, readFileSync, readSync } from 'node:fs';

import { loadOxv } from './oxv.mjs';

export async function loadOxvNode() {
    return loadOxv({ wasmBinary: readFileSync(new URL('./oxv_module.wasm', import.meta.url)) });
}

// A source over the file at path, open until close() is called.
export function fileSource(path) {
    const descriptor = openSync(path, 'r');
    return {
        size: fstatSync(descriptor).size,
        read(offset, into) {
            return readSync(descriptor, into, 0, into.length, offset);
        },
        close() {
            closeSync(descriptor);
        },
    };
}
