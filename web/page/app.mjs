// The page: hands the chosen archive to the worker (worker.mjs), shows its
// listing as a sortable table, the verdicts of a test, and saves entries and
// ZIP files the worker makes.
import { entryLimit, sizeName, zipLimit } from './limits.mjs';

document.getElementById('not-started').remove();
const worker = new Worker(new URL('./worker.mjs', import.meta.url), { type: 'module' });

const element = (id) => document.getElementById(id);
const fileInput = element('archive-file');
const salvageSwitch = element('salvage');
const rawTextSwitch = element('raw-text');
const testButton = element('test');
const zipSelectedButton = element('zip-selected');
const zipAllButton = element('zip-all');
const progress = element('progress');
const statusLine = element('status');
const failureLine = element('failure');
const table = element('entries');
const frame = element('table-frame');
const rows = table.tBodies[0];
const selectAll = element('select-all');
const details = element('entry-details');

const state = {
    file: null,
    entries: [],
    verdicts: new Map(),  // entry index -> verdict of the last test
    selected: new Set(),  // entry indexes
    order: [],            // the entries in the table's order
    rowOf: new Map(),     // entry index -> its drawn table row
    tabStop: null,        // entry index of the row in the Tab order
    detailed: null,       // entry index of the row whose details show below the table
    zipName: '',          // the name of the ZIP file being written
    rowHeight: 0,         // pixels from one row's top to the next's
    drawPending: false,
    sortKey: null,
    descending: false,
    busy: false,
    sentAt: 0,  // when the request being answered was sent, by performance.now()
};

const statusTexts = {
    ok: 'OK', crc: 'CRC error', unsupported: 'Unsupported', damaged: 'Damaged', tooLarge: 'Too large',
};
const methodNames = { 0: 'stored', 1: 'Huffman', 2: 'Huffman', 3: 'Huffman', 4: 'fast' };

// Packed size over size, in thousandths, as the program's listing shows it.
function ratio(entry) {
    return entry.size === 0 ? 0 : Math.round((entry.packed * 1000) / entry.size) / 1000;
}

// The archive, system, hidden and read-only attributes as the program's
// listing shows them; empty for entries of other hosts than the native one.
function attributes(entry) {
    if (entry.hostOs !== 0) return '';
    const mode = entry.accessMode;
    return (mode & 0x20 ? 'A' : '-') + (mode & 0x04 ? 'S' : '-') + (mode & 0x02 ? 'H' : '-')
        + (mode & 0x01 ? 'R' : 'W');
}

const hex = (crc) => crc.toString(16).toUpperCase().padStart(8, '0');
// One formatter for every size: toLocaleString would make one for each.
const sizeText = new Intl.NumberFormat('en').format;

const sortValues = {
    path: (entry) => entry.path,
    size: (entry) => entry.size,
    packed: (entry) => entry.packed,
    ratio,
    method: (entry) => entry.method,
    stamp: (entry) => entry.stamp,
    attributes,
    crc: (entry) => entry.crc,
    status: (entry) => statusText(entry.index),
};

function statusText(index) {
    const verdict = state.verdicts.get(index);
    return verdict === undefined ? '' : statusTexts[verdict.status];
}

function say(text) {
    statusLine.textContent = text;
}

function fail(text) {
    failureLine.textContent = text;
}

// The library's own account of a failure: the detail where it has one.
const failureText = (failure) => failure.detail || failure.message;

function setBusy(busy) {
    state.busy = busy;
    const loaded = state.file !== null && !busy;
    testButton.disabled = !loaded || state.entries.length === 0;
    zipAllButton.disabled = !loaded || state.entries.length === 0;
    zipSelectedButton.disabled = !loaded || state.selected.size === 0;
    fileInput.disabled = busy;
    salvageSwitch.disabled = busy;
    document.body.setAttribute('aria-busy', String(busy));
}

// Seconds since the request being answered was sent, as "0.12 s".
const elapsed = () => `${((performance.now() - state.sentAt) / 1000).toFixed(2)} s`;

function send(request) {
    state.sentAt = performance.now();
    setBusy(true);
    fail('');
    worker.postMessage(request);
}

function cell(text, className = '') {
    const td = document.createElement('td');
    td.textContent = text;
    if (className) td.className = className;
    return td;
}

function row(entry) {
    const tr = document.createElement('tr');
    tr.tabIndex = -1;
    tr.dataset.index = entry.index;
    const select = document.createElement('input');
    select.type = 'checkbox';
    select.checked = state.selected.has(entry.index);
    select.setAttribute('aria-label', `Select ${entry.path}`);
    select.tabIndex = -1;
    const selectCell = cell('', 'select');
    selectCell.append(select);
    // Every row is one line high, so that the rows' positions follow from
    // their order: the comment follows the path on that line. The full text
    // of both shows on hovering, and below the table for the row in focus
    // or last touched (showDetails).
    const pathCell = cell(entry.path, 'path');
    pathCell.title = entry.path;
    if (entry.comment) {
        const comment = document.createElement('small');
        comment.textContent = entry.comment;
        pathCell.append(' ', comment);
        pathCell.title += `\n${entry.comment}`;
    }
    const type = entry.fileType === 1 ? ' text' : '';
    tr.append(selectCell, pathCell, cell(sizeText(entry.size), 'number size'),
        cell(sizeText(entry.packed), 'number packed'), cell(ratio(entry).toFixed(3), 'number ratio'),
        cell(methodText(entry), 'method'), cell(entry.date, 'date'),
        cell(attributes(entry) + type, 'attributes'), cell(hex(entry.crc), 'crc'), cell('', 'status'));
    showVerdict(tr, entry.index);
    return tr;
}

// The verdict in the row's last cell; its class alone changes, so that a
// batch of verdicts restyles those cells and nothing else of the table. A
// cell that shows its verdict already is left alone: any change lays the
// table out anew.
function showVerdict(tr, index) {
    const verdict = state.verdicts.get(index);
    const statusCell = tr.lastElementChild;
    const text = statusText(index);
    const className = verdict === undefined ? 'status' : `status verdict-${verdict.status}`;
    if (statusCell.textContent !== text) statusCell.textContent = text;
    if (statusCell.className !== className) statusCell.className = className;
}

const methodText = (entry) => `${entry.method} ${methodNames[entry.method] ?? ''}`.trim();

// The whole path of the entry, which its cell may cut, with every field of
// its row and its comment, at the foot of the table: for the row in focus or last
// touched, so that a keyboard or a finger reaches what hovering shows, and
// a phone's narrow table what it leaves out.
function showDetails(index) {
    state.detailed = index;
    if (index === null) {
        details.replaceChildren();
        return;
    }
    const entry = state.entries[index];
    const path = document.createElement('strong');
    path.textContent = entry.path;
    const type = entry.fileType === 1 ? ' text' : '';
    const facts = [`${sizeText(entry.size)} bytes`, `packed ${sizeText(entry.packed)}`, `method ${methodText(entry)}`,
        entry.date, `${attributes(entry)}${type}`.trim(), `CRC-32 ${hex(entry.crc)}`, statusText(index) || 'not tested'];
    details.replaceChildren(path, `: ${facts.filter((fact) => fact).join(', ')}`);
    if (entry.comment) {
        const comment = document.createElement('small');
        comment.textContent = entry.comment;
        details.append(comment);
    }
}

function sortedEntries() {
    const entries = [...state.entries];
    if (state.sortKey === null) return entries;
    const value = sortValues[state.sortKey];
    const direction = state.descending ? -1 : 1;
    return entries.sort((a, b) => {
        const x = value(a);
        const y = value(b);
        const order = typeof x === 'string' ? x.localeCompare(y) : x - y;
        return order * direction || a.index - b.index;
    });
}

// A row of no entry that stands for the undrawn rows above or below those
// drawn, keeping the table as tall as all its rows.
function spacer() {
    const tr = document.createElement('tr');
    tr.className = 'spacer';
    tr.setAttribute('aria-hidden', 'true');
    const td = document.createElement('td');
    td.colSpan = table.rows[0].cells.length;
    tr.append(td);
    return tr;
}

const topSpacer = spacer();
const bottomSpacer = spacer();
const gapSpacer = spacer();
// Rows drawn above and below those in view, so that a short scroll shows
// rows drawn already.
const MARGIN_ROWS = 20;

// The first position drawn and the one past the last: the rows in view and
// their margin.
function rowsInView() {
    // Until rows are measured: two lines of the root font, about a row.
    const height = state.rowHeight || parseFloat(getComputedStyle(document.documentElement).fontSize) * 2;
    const top = frame.scrollTop - table.tHead.offsetHeight;
    const first = Math.max(0, Math.floor(top / height) - MARGIN_ROWS);
    const end = Math.min(state.order.length, Math.ceil((top + frame.clientHeight) / height) + MARGIN_ROWS);
    return [first, Math.max(first, end)];
}

// The position of the row that has the focus when it lies outside the
// positions drawn, else null: that row stays drawn, so that scrolling does
// not take the focus from it and the arrow keys go on from it.
function keptPosition(first, end) {
    const tr = document.activeElement && document.activeElement.closest('tr[data-index]');
    if (!tr || !rows.contains(tr)) return null;
    const position = Number(tr.dataset.position);
    return position < first || position >= end ? position : null;
}

// Draws the rows in view and their margin between the spacers, and the
// focused row, which a gap spacer parts from them when it is out of view.
// Rows drawn already stay in place, so that a focused row keeps its focus.
function drawRows() {
    const [first, end] = rowsInView();
    const kept = keptPosition(first, end);
    const positions = [];
    for (let position = first; position < end; position++) positions.push(position);
    if (kept !== null) positions.splice(kept < first ? 0 : positions.length, 0, kept);
    const drawn = new Map();
    for (const position of positions) {
        const entry = state.order[position];
        const tr = state.rowOf.get(entry.index) ?? row(entry);
        tr.dataset.position = position;
        tr.setAttribute('aria-rowindex', position + 2);
        tr.tabIndex = -1;
        drawn.set(entry.index, tr);
    }
    for (const [index, tr] of state.rowOf) if (!drawn.has(index)) tr.remove();
    state.rowOf = drawn;
    const placed = [...drawn.values()];
    if (kept === null) gapSpacer.remove();
    else placed.splice(kept < first ? 1 : placed.length - 1, 0, gapSpacer);
    let previous = topSpacer;
    for (const node of placed) {
        if (previous.nextSibling !== node) previous.after(node);
        previous = node;
    }
    const tabStop = drawn.get(state.tabStop) ?? drawn.values().next().value;
    if (tabStop) tabStop.tabIndex = 0;
    measureRows(first, end);
    const gap = kept === null ? 0 : kept < first ? first - kept - 1 : kept - end;
    sizeSpacer(topSpacer, kept === null ? first : Math.min(first, kept));
    sizeSpacer(gapSpacer, gap);
    sizeSpacer(bottomSpacer, state.order.length - (kept === null ? end : Math.max(end, kept + 1)));
}

// Measures the rows' height from those drawn in view: one line of the
// page's font, whatever the zoom. A height that changes redraws them.
function measureRows(first, end) {
    if (end - first < 2) return;
    const top = (position) => state.rowOf.get(state.order[position].index).getBoundingClientRect().top;
    const pitch = (top(end - 1) - top(first)) / (end - 1 - first);
    if (Math.abs(pitch - state.rowHeight) > 0.01) {
        state.rowHeight = pitch;
        scheduleDraw();
    }
}

function sizeSpacer(tr, rowCount) {
    tr.firstChild.style.height = `${rowCount * state.rowHeight}px`;
}

function scheduleDraw() {
    if (state.drawPending) return;
    state.drawPending = true;
    requestAnimationFrame(() => {
        state.drawPending = false;
        drawRows();
    });
}

// Scrolls the row at the position into view, draws it and focuses it.
function focusRow(position) {
    if (position < 0 || position >= state.order.length) return;
    const rowTop = position * state.rowHeight;
    // The details at the frame's foot cover the rows behind them.
    const bodyHeight = frame.clientHeight - table.tHead.offsetHeight - details.offsetHeight;
    if (frame.scrollTop > rowTop) frame.scrollTop = rowTop;
    else if (frame.scrollTop < rowTop + state.rowHeight - bodyHeight) {
        frame.scrollTop = rowTop + state.rowHeight - bodyHeight;
    }
    drawRows();
    state.rowOf.get(state.order[position].index).focus();
}

function showRows() {
    state.order = sortedEntries();
    for (const tr of state.rowOf.values()) tr.remove();
    state.rowOf.clear();
    state.tabStop = state.order.length > 0 ? state.order[0].index : null;
    table.setAttribute('aria-rowcount', state.order.length + 1);
    drawRows();
    for (const th of document.querySelectorAll('#entries th[data-key]')) {
        const sorted = th.dataset.key === state.sortKey;
        if (sorted) th.setAttribute('aria-sort', state.descending ? 'descending' : 'ascending');
        else th.removeAttribute('aria-sort');
    }
}

function showListing({ header, entries, damage, failure }) {
    state.entries = entries;
    state.verdicts.clear();
    state.selected.clear();
    selectAll.checked = false;
    const storedName = header && header.name ? ` (${header.name})` : '';
    element('archive-name').textContent = state.file.name + storedName;
    element('archive-date').textContent = header ? header.date : '–';
    element('archive-count').textContent = `${entries.length}`;
    element('archive-comment').textContent = header && header.comment ? header.comment : '(none)';
    showDamage(damage);
    showProblems();
    showDetails(null);
    showRows();
    progress.value = 0;
    if (failure) {
        fail(`${failureText(failure)}${entries.length ? ' (the entries before it are listed)' : ''}`);
    }
    say(`${entries.length} entries listed in ${elapsed()}.`);
}

function showDamage(damage) {
    const list = element('damage');
    list.replaceChildren(...damage.map((region) => {
        const item = document.createElement('li');
        const end = region.reachesEnd ? '; nothing readable follows' : '';
        item.textContent = `Passed over ${region.length} bytes at offset ${region.offset} (${region.message})${end}.`;
        return item;
    }));
}

// Lists the entries whose test failed, each with the library's account.
function showProblems() {
    const failed = state.entries.filter((entry) => {
        const verdict = state.verdicts.get(entry.index);
        return verdict !== undefined && verdict.status !== 'ok';
    });
    element('problems').replaceChildren(...failed.map((entry) => {
        const item = document.createElement('li');
        item.textContent = `${entry.path}: ${failureText(state.verdicts.get(entry.index))}`;
        return item;
    }));
    return failed.length;
}

function showVerdicts({ list }) {
    for (const { index, verdict } of list) {
        state.verdicts.set(index, verdict);
        const tr = state.rowOf.get(index);
        if (tr) showVerdict(tr, index);
        if (index === state.detailed) showDetails(index);
    }
}

function showTested({ list, failure, damage }) {
    showVerdicts({ list });
    showDamage(damage);
    const failed = showProblems();
    const counts = {};
    for (const verdict of state.verdicts.values()) counts[verdict.status] = (counts[verdict.status] ?? 0) + 1;
    const tested = state.verdicts.size;
    const summary = Object.entries(counts).map(([status, count]) => `${count} ${statusTexts[status]}`).join(', ');
    const untested = state.entries.length - tested;
    const notes = (untested ? `; ${untested} not reached` : '') + (failed ? ' (see below the table)' : '');
    say(`Tested ${tested} entries in ${elapsed()}: ${summary || 'none'}${notes}.`);
    if (failure) fail(`The test stopped: ${failureText(failure)}`);
}

function save(blob, name) {
    const url = URL.createObjectURL(blob);
    const link = document.createElement('a');
    link.href = url;
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// Why an entry over a size limit was refused.
const limitTexts = {
    entry: () => `larger than the ${sizeName(entryLimit)} this page holds of one entry; oxvex extracts it`,
    zip: () => `the ZIP file would pass the ${sizeName(zipLimit)} of entries this page holds of one`,
};

function savedEntry({ entry, blob, failure }) {
    if (entry === null) {
        fail(failure ? failureText(failure) : 'The entry was not found.');
        return;
    }
    const verdict = entry.verdict;
    if (verdict.status === 'tooLarge') {
        fail(`${entry.path}: ${limitTexts.entry()}.`);
        return;
    }
    if (verdict.status !== 'ok' && verdict.status !== 'crc') {
        fail(`${entry.path}: ${failureText(verdict)}`);
        return;
    }
    save(blob, entry.name || 'entry');
    const mismatch = verdict.status === 'ok' ? '' : `, whose CRC-32 does not match: ${failureText(verdict)}`;
    say(`Saved ${entry.path}${mismatch}.`);
}

function savedZip({ blob, added, left, failure }) {
    const base = state.zipName;
    save(blob, `${base}.zip`);
    const crcErrors = added.filter((member) => member.status === 'crc').map((member) => member.path);
    const damaged = crcErrors.length ? ` (${crcErrors.length} with a CRC error: ${crcErrors.join(', ')})` : '';
    say(`Saved ${base}.zip with ${added.length} entries${damaged}.`);
    const notes = left.map((entry) => `${entry.path}: ${entry.limit ? limitTexts[entry.limit]() : entry.reason}`);
    if (failure) notes.push(failureText(failure));
    if (notes.length) fail(`Left out: ${notes.join('; ')}`);
}

// The worker asks for the bytes of the file ahead of where it reads while
// it tests: read here, asynchronously, they cost the worker no time.
function readAhead({ offset, end, file }) {
    state.file.slice(offset, end).arrayBuffer().then((bytes) => {
        worker.postMessage({ type: 'slice', offset, bytes, file }, [bytes]);
    }, () => {});
}

const answers = {
    read: readAhead,
    listing: showListing,
    progress: ({ fraction }) => {
        progress.value = fraction;
    },
    verdicts: showVerdicts,
    tested: showTested,
    entry: savedEntry,
    zip: savedZip,
    error: ({ message }) => fail(message),
};

worker.onmessage = (event) => {
    const answer = event.data;
    answers[answer.type](answer);
    if (!['progress', 'verdicts', 'read'].includes(answer.type)) setBusy(false);
};
worker.onerror = (event) => {
    fail(`The decoder could not start: ${event.message || 'this browser cannot run it from here'}`);
    setBusy(false);
};

function open(file) {
    state.file = file;
    say(`Reading ${file.name}…`);
    send({ type: 'open', file, salvage: salvageSwitch.checked });
}

function download(index) {
    if (state.busy) return;
    say(`Extracting ${state.entries[index].path}…`);
    send({ type: 'entry', index, rawText: rawTextSwitch.checked });
}

function toggle(tr) {
    const index = Number(tr.dataset.index);
    if (state.selected.has(index)) state.selected.delete(index);
    else state.selected.add(index);
    tr.querySelector('input').checked = state.selected.has(index);
    setBusy(state.busy);
}

fileInput.addEventListener('change', () => {
    if (fileInput.files.length > 0) open(fileInput.files[0]);
});
salvageSwitch.addEventListener('change', () => {
    if (state.file !== null) open(state.file);
});
testButton.addEventListener('click', () => {
    state.verdicts.clear();
    showProblems();
    for (const [index, tr] of state.rowOf) showVerdict(tr, index);
    say('Testing…');
    send({ type: 'test' });
});
// The ZIP file of every entry is named after the archive, and that of a
// selection says so: sample.zip, sample-selected.zip.
function nameZip(selection) {
    const base = state.file.name.replace(/\.oxv$/i, '') || 'archive';
    state.zipName = selection ? `${base}-selected` : base;
}

zipSelectedButton.addEventListener('click', () => {
    nameZip(true);
    say(`Writing a ZIP file of ${state.selected.size} entries…`);
    send({ type: 'zip', indexes: [...state.selected].sort((a, b) => a - b), rawText: rawTextSwitch.checked });
});
zipAllButton.addEventListener('click', () => {
    nameZip(false);
    say('Writing a ZIP file of every entry…');
    send({ type: 'zip', indexes: null, rawText: rawTextSwitch.checked });
});
selectAll.addEventListener('change', () => {
    state.selected = new Set(selectAll.checked ? state.entries.map((entry) => entry.index) : []);
    for (const input of rows.querySelectorAll('input')) input.checked = selectAll.checked;
    setBusy(state.busy);
});

for (const th of document.querySelectorAll('#entries th[data-key]')) {
    th.querySelector('button').addEventListener('click', () => {
        state.descending = state.sortKey === th.dataset.key ? !state.descending : false;
        state.sortKey = th.dataset.key;
        showRows();
    });
}

rows.addEventListener('click', (event) => {
    const tr = event.target.closest('tr[data-index]');
    if (!tr) return;
    if (event.target.matches('input')) toggle(tr);
    else download(Number(tr.dataset.index));
});
// One row at a time takes part in the Tab order, the one last focused; the
// arrow keys, Home and End move among the rows.
rows.addEventListener('focusin', (event) => {
    const tr = event.target.closest('tr[data-index]');
    if (!tr) return;
    for (const other of rows.querySelectorAll('tr[tabindex="0"]')) other.tabIndex = -1;
    tr.tabIndex = 0;
    state.tabStop = Number(tr.dataset.index);
    if (state.detailed !== state.tabStop) showDetails(state.tabStop);
});
rows.addEventListener('keydown', (event) => {
    const tr = event.target.closest('tr[data-index]');
    if (!tr) return;
    const position = Number(tr.dataset.position);
    const moves = {
        ArrowDown: position + 1,
        ArrowUp: position - 1,
        Home: 0,
        End: state.order.length - 1,
    };
    if (event.key === 'Enter') {
        download(Number(tr.dataset.index));
    } else if (event.key === ' ') {
        toggle(tr);
    } else if (event.key in moves) {
        focusRow(moves[event.key]);
    } else {
        return;
    }
    event.preventDefault();
});

// An archive dropped anywhere on the page is opened.
document.addEventListener('dragover', (event) => {
    event.preventDefault();
    element('drop').classList.add('over');
});
document.addEventListener('dragleave', () => element('drop').classList.remove('over'));
document.addEventListener('drop', (event) => {
    event.preventDefault();
    element('drop').classList.remove('over');
    const file = event.dataTransfer.files[0];
    if (file && !state.busy) open(file);
});

// Rows are drawn as they scroll into view, once a frame at most.
frame.addEventListener('scroll', scheduleDraw);
window.addEventListener('resize', scheduleDraw);

for (const [name, bytes] of [['entry-limit', entryLimit], ['zip-limit', zipLimit]]) {
    for (const span of document.querySelectorAll(`.${name}`)) span.textContent = sizeName(bytes);
}
table.rows[0].setAttribute('aria-rowindex', 1);
rows.append(topSpacer, bottomSpacer);
setBusy(false);
