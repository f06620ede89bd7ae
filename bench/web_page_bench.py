"""Times the page's listing and Test in headless Chromium against
`oxvex -j 1 -q t` on the same archives, in turns: each turn runs oxvex on an
archive, then the page (reloaded) lists and tests it; the page's own times
are those its status line gives, from the request to the worker's answer.
Prints the medians and the ratio of the page's test time to oxvex's.

    /usr/bin/python3 bench/web_page_bench.py PAGE OXVEX TURNS ARCHIVE...
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'web', 'tests'))
from page_driver import PageServer, chromium  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

page, oxvex, turns, *archives = sys.argv[1:]


# Resolves with the first group of the pattern once the status line matches
# it, watched by the page itself: a driver polling the line would take the
# processor from the worker being timed.
WAIT_FOR_STATUS = """
const [pattern, done] = [new RegExp(arguments[0]), arguments[arguments.length - 1]];
const status = document.getElementById('status');
const observer = new MutationObserver(() => check());
function check() {
    const found = pattern.exec(status.textContent);
    if (found) {
        observer.disconnect();
        done(found[1]);
    }
    return found;
}
if (!check()) observer.observe(status, { childList: true, characterData: true, subtree: true });
"""


# Resolves once the page has drawn a frame after the current one: the frame
# that shows what the page holds by now.
WAIT_FOR_FRAME = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done()));
"""


def status_seconds(driver, pattern):
    """Waits for the status line to match pattern; its seconds."""
    return float(driver.execute_async_script(WAIT_FOR_STATUS, pattern))


def page_times(driver, url, archive):
    driver.get(url)
    driver.find_element(By.ID, 'archive-file').send_keys(os.path.abspath(archive))
    listed = status_seconds(driver, r'entries listed in ([\d.]+) s')
    # Test is clicked on the table drawn, as a person sees it: the layout of
    # the listing's rows belongs to the listing, not to the test.
    driver.execute_async_script(WAIT_FOR_FRAME)
    driver.find_element(By.ID, 'test').click()
    tested = status_seconds(driver, r'^Tested \d+ entries in ([\d.]+) s: \d+ OK\.$')
    return listed, tested


def native_seconds(archive):
    started = time.perf_counter()
    subprocess.run([oxvex, '-j', '1', '-q', 't', archive], stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started


with tempfile.TemporaryDirectory() as downloads:
    driver = chromium(downloads)
    driver.set_script_timeout(300)
    server = PageServer(page)
    times = {archive: {'native': [], 'list': [], 'test': []} for archive in archives}
    try:
        for turn in range(int(turns)):
            for archive in archives:
                times[archive]['native'].append(native_seconds(archive))
                listed, tested = page_times(driver, server.url, archive)
                times[archive]['list'].append(listed)
                times[archive]['test'].append(tested)
    finally:
        driver.quit()
        server.close()

print(f"{'archive':22} {'oxvex -j1 t s':>13} {'page test s':>11} {'ratio':>6} {'page list s':>11}"
      f"  ({turns} turns, medians)")
for archive, runs in times.items():
    native, test, listing = (statistics.median(runs[key]) for key in ('native', 'test', 'list'))
    print(f'{os.path.basename(archive):22} {native:13.3f} {test:11.3f} {test / native:6.2f} {listing:11.3f}')
