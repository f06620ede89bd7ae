// The page's decoding, off the page's thread: lists, tests and extracts the
// archive the page hands over, reading the file in slices. Requests and
// answers are messages whose `type` names them:
//   open {file, salvage}  -> listing {header, entries, damage, failure}
//   test                  -> progress {fraction}, verdicts {list}, ..., tested {list, failure, damage}
//   entry {index, rawText} -> entry {entry, blob, failure}
//   zip {indexes | null, rawText} -> progress ..., zip {blob, added, left, failure}
// and any request whose work throws -> error {message}. While testing, the
// worker asks the page to read the file ahead for it:
//   read {offset, end, file} ->   slice {offset, bytes, file}
// where file counts the files opened, so that a slice of an earlier one is
// not taken for this one's.
import { blobSource, loadOxv } from './oxv.mjs';
import { writeZip } from './oxv_zip.mjs';
import { entryLimit, zipLimit } from './limits.mjs';

const loading = loadOxv();
let file = null;
let fileNumber = 0;
let source = null;
let salvage = false;

// Progress is posted at most this often, and verdicts with it: each batch
// costs the page a layout of the whole table.
const reportInterval = 250;

// rawText: text entries as stored, bit 7 kept.
function archive(onRead = null, rawText = false) {
    return loading.then((oxv) => oxv.open(source, { salvage, onRead, rawText }));
}

function openFile(opened) {
    file = opened;
    fileNumber += 1;
    const number = fileNumber;
    source = blobSource(file, { request: (offset, end) => postMessage({ type: 'read', offset, end, file: number }) });
}

// Lets the worker's event loop run: a task of its own, after the messages
// that came in before it.
const pauses = new MessageChannel();
function pause() {
    return new Promise((resume) => {
        pauses.port1.onmessage = resume;
        pauses.port2.postMessage(null);
    });
}

// Calls post(fraction) for reads, at most every reportInterval ms.
function progressReporter(post) {
    let last = 0;
    return (end) => {
        const now = performance.now();
        if (now - last < reportInterval) return;
        last = now;
        post(end / file.size);
    };
}

async function list() {
    const { header, entries, damage, failure } = (await archive()).list();
    postMessage({ type: 'listing', header, entries, damage, failure });
}

async function test() {
    let pending = [];
    const flush = (fraction) => {
        postMessage({ type: 'verdicts', list: pending });
        postMessage({ type: 'progress', fraction });
        pending = [];
    };
    const opened = await archive(progressReporter(flush));
    opened.source.readAhead(true);
    let tested;
    try {
        tested = await opened.testInParts((entry) => pending.push(entry), { headers: false, pause });
    } finally {
        opened.source.readAhead(false);
    }
    // The last verdicts come with the end of the test, so that the page shows
    // them and the end at once, not with a layout of the table between.
    postMessage({ type: 'progress', fraction: 1 });
    postMessage({ type: 'tested', list: pending, failure: tested.failure, damage: tested.damage });
}

// One entry's bytes as a Blob, no larger than entryLimit: a larger entry
// comes with its verdict tooLarge and no bytes.
async function extractEntry(index, rawText) {
    const { entry, pieces, failure } = (await archive(null, rawText)).extractPieces(index, { sizeLimit: entryLimit });
    const whole = entry !== null && ['ok', 'crc'].includes(entry.verdict.status);
    const blob = whole ? new Blob(pieces, { type: 'application/octet-stream' }) : null;
    postMessage({ type: 'entry', entry, blob, failure });
}

// Writes the wanted entries (all for null) into a ZIP file.
async function zip(indexes, rawText) {
    const reporter = progressReporter((fraction) => postMessage({ type: 'progress', fraction }));
    const written = writeZip(await archive(reporter, rawText), indexes === null ? null : new Set(indexes),
        { entryLimit, totalLimit: zipLimit });
    postMessage({ type: 'progress', fraction: 1 });
    postMessage({
        type: 'zip',
        blob: new Blob(written.pieces, { type: 'application/zip' }),
        added: written.added,
        left: written.left,
        failure: written.failure,
    });
}

const handlers = {
    open: (request) => {
        openFile(request.file);
        salvage = request.salvage;
        return list();
    },
    slice: (delivery) => {
        if (delivery.file === fileNumber) source.deliver(delivery.offset, new Uint8Array(delivery.bytes));
    },
    test: () => test(),
    entry: (request) => extractEntry(request.index, request.rawText),
    zip: (request) => zip(request.indexes, request.rawText),
};

onmessage = async (event) => {
    try {
        await handlers[event.data.type](event.data);
    } catch (failure) {
        postMessage({ type: 'error', message: String(failure && failure.message ? failure.message : failure) });
    }
};
