"""Checks the installed npm package in a page without a bundler: headless
Chromium loads index.html from the scratch project's folder, whose module
script imports node_modules/oxv/oxv.mjs as it lies there and tests
sample.oxv beside it; the page shows what it found as JSON, and every
entry must be OK under the release's version.

Usage: npm_page_check.py PROJECT_DIR VERSION ENTRY_COUNT
"""
import json
import os
import sys
import tempfile
import time

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "web", "tests"))
from page_driver import PageServer, chromium  # noqa: E402

PAGE = """<!doctype html>
<meta charset="utf-8">
<title>oxv package check</title>
<pre id="found">loading</pre>
<script type="module">
import { bytesSource, loadOxv } from './node_modules/oxv/oxv.mjs';

const found = document.getElementById('found');
try {
    const oxv = await loadOxv();
    const bytes = new Uint8Array(await (await fetch('sample.oxv')).arrayBuffer());
    const { entries, failure } = oxv.open(bytesSource(bytes)).test();
    found.textContent = JSON.stringify({
        version: oxv.libraryVersion, failure, statuses: entries.map((entry) => entry.verdict.status),
    });
} catch (error) {
    found.textContent = JSON.stringify({ error: String(error) });
}
</script>
"""


def page_result(project):
    with open(os.path.join(project, "index.html"), "w", encoding="utf-8") as page:
        page.write(PAGE)
    server = PageServer(project)
    with tempfile.TemporaryDirectory() as downloads:
        driver = chromium(downloads)
        try:
            driver.get(server.url)
            deadline = time.monotonic() + 60
            while (text := driver.find_element(By.ID, "found").text) == "loading" and time.monotonic() < deadline:
                time.sleep(0.2)
            return json.loads(text)
        finally:
            driver.quit()
            server.close()


def main():
    project, version, entry_count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    result = page_result(project)
    expected = {"version": version, "failure": None, "statuses": ["ok"] * entry_count}
    if result != expected:
        sys.exit(f"the page found {result}, expected {expected}")


if __name__ == "__main__":
    main()
