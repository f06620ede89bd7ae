// The public interface of oxv_node.mjs: oxv.mjs under Node.
import type { Oxv, Source } from './oxv.js';

/** The module, loaded from the .wasm beside it. */
export declare function loadOxvNode(): Promise<Oxv>;

/** A source over the file at path, open until close() is called. */
export declare function fileSource(path: string): Source & { close(): void };
