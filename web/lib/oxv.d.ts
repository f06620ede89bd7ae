// The public interface of oxv.mjs: an archive read through the WebAssembly
// build of liboxv from a source of its bytes.

/** The archive's bytes: read copies up to into.length bytes from offset on
 * into `into` and returns how many it copied, 0 at the end. */
export interface Source {
    readonly size: number;
    read(offset: number, into: Uint8Array): number;
}

/** The library's error values by their names in camel case (crc_mismatch as
 * crcMismatch), from the library's catalogue. */
export declare const errors: Readonly<Record<string, number> & {
    none: number;
    crcMismatch: number;
    skippedDamage: number;
    outputExists: number;
}>;

export type ErrorGroup =
    'none' | 'damaged_archive' | 'damaged_data' | 'unsupported' | 'output' | 'system' | 'limit' | 'misuse';

/** The library's group of an error value ('misuse' for one it does not know). */
export declare function errorGroup(code: number): ErrorGroup;

export type VerdictStatus = 'ok' | 'crc' | 'unsupported' | 'tooLarge' | 'damaged';

/** What a test or an extraction's error value means for the entry. */
export declare function verdictStatus(code: number): VerdictStatus;

/** A source over bytes in memory. */
export declare function bytesSource(bytes: Uint8Array): Source;

export interface BlobSourceOptions {
    sliceSize?: number;
    request?: ((offset: number, end: number) => void) | null;
    ahead?: number;
    missSize?: number;
    readSync?: (blob: Blob, start: number, end: number) => Uint8Array;
}

/** A source over a Blob or File, read synchronously in slices (a Web
 * Worker's FileReaderSync), with slices read ahead by the page when asked. */
export interface BlobSource extends Source {
    readAhead(on: boolean): void;
    deliver(offset: number, bytes: Uint8Array): void;
}

export declare function blobSource(blob: Blob, options?: BlobSourceOptions): BlobSource;

/** A main or entry header's fields. */
export interface Header {
    path: string;
    name: string;
    comment: string;
    size: number;
    packed: number;
    method: number;
    fileType: number;
    hostOs: number;
    accessMode: number;
    flags: number;
    crc: number;
    stamp: number;
    /** The stamp as "YYYY-MM-DD hh:mm:ss". */
    date: string;
    /** Year, month, day, hour, minute, second. */
    stampParts: [number, number, number, number, number, number];
    stampReal: boolean;
    /** The path extraction below a directory gives the entry. */
    outputPath: string;
    /** errors.none, or why extraction refuses outputPath. */
    outputVerdict: number;
}

export interface Verdict {
    code: number;
    status: VerdictStatus;
    message: string;
    detail: string;
    /** Set for errors.crcMismatch. */
    computedCrc?: number;
}

export interface Entry extends Header {
    /** The entry's place in the walk, from 0. */
    index: number;
    offset: number;
    support: number;
    /** Set by test and extract. */
    verdict?: Verdict;
}

/** An entry of a walk that left headers out: its index and verdict alone. */
export interface IndexedEntry {
    index: number;
    verdict?: Verdict;
}

export interface Damage {
    offset: number;
    length: number;
    reason: number;
    reachesEnd: boolean;
    message: string;
}

export interface Failure {
    code: number;
    message: string;
    detail: string;
}

export interface WalkResult<E = Entry> {
    header: Header | null;
    entries: E[];
    damage: Damage[];
    failure: Failure | null;
}

export interface OpenOptions {
    /** Read on past damage. */
    salvage?: boolean;
    /** Called with the end offset of every read, for progress. */
    onRead?: ((end: number) => void) | null;
    /** Text entries as stored, bit 7 kept. */
    rawText?: boolean;
}

export interface TestInPartsOptions {
    headers?: boolean;
    pause?: () => Promise<void>;
    pauseEvery?: number;
    partBytes?: number;
}

export declare class OxvArchive {
    private constructor();
    list(): WalkResult;
    test(onEntry?: (entry: Entry) => void, options?: { headers?: true }): WalkResult;
    test(onEntry: (entry: IndexedEntry) => void, options: { headers: false }): WalkResult<IndexedEntry>;
    testInParts(onEntry?: (entry: Entry) => void, options?: TestInPartsOptions): Promise<WalkResult>;
    /** Decodes the entries whose indexes `wanted` holds (null: all). */
    extract(wanted: Set<number> | null, onEntry: (entry: Entry, pieces: Uint8Array[]) => void,
            options?: { sizeLimit?: (entry: Entry) => number }): WalkResult;
    extractPieces(index: number, options?: { sizeLimit?: number }):
        { entry: Entry | null; pieces: Uint8Array[] | null; failure: Failure | null };
    extractOne(index: number, options?: { sizeLimit?: number }):
        { entry: Entry | null; bytes: Uint8Array | null; failure: Failure | null };
    /** The library's message of an error value. */
    message(code: number): string;
}

export declare class Oxv {
    private constructor();
    readonly libraryVersion: string;
    /** The most bytes the module's heap has held at once. */
    heapPeak(): number;
    open(source: Source, options?: OpenOptions): OxvArchive;
}

/** Options for the module's factory; wasmBinary hands it the .wasm's bytes
 * where it cannot fetch them (Node: see oxv/node). */
export interface ModuleOptions {
    wasmBinary?: ArrayBuffer | Uint8Array;
    locateFile?: (path: string, prefix: string) => string;
}

export declare function loadOxv(moduleOptions?: ModuleOptions): Promise<Oxv>;

/** The pieces as one array. */
export declare function joined(pieces: Uint8Array[]): Uint8Array;
