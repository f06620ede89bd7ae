// Tests every entry of an archive with the page's WebAssembly module under
// Node, as `oxvex -j 1 -q t` does natively; the exit status is 1 when an
// entry fails. With --memory it prints how long the listing took and the most
// the module's heap held while listing and testing.
//   node bench/web_test_archive.mjs [--memory] ARCHIVE   (after web/build.sh)
const { loadOxvNode, fileSource } = await import(new URL('../build-web/page/oxv_node.mjs', import.meta.url));

const memory = process.argv[2] === '--memory';
const oxv = await loadOxvNode();
const archive = oxv.open(fileSource(process.argv.at(-1)));
if (memory) {
    const started = performance.now();
    const { entries } = archive.list();
    const seconds = (performance.now() - started) / 1000;
    console.log(`${entries.length} entries listed in ${seconds.toFixed(3)} s`);
}
const { entries, failure } = archive.test();
if (memory) console.log(`module heap peak: ${oxv.heapPeak()} bytes`);
process.exitCode = failure === null && entries.every((entry) => entry.verdict.status === 'ok') ? 0 : 1;
