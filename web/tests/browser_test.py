"""The page in headless Chromium, served on 127.0.0.1: archives loaded
through the file input, the table read, Test run, an entry and ZIP files
downloaded, each compared with what oxvex lists and extracts. Screenshots of
the filled page are left in the artifacts folder.

    /usr/bin/python3 web/tests/browser_test.py PAGE FIXTURES OXVEX ARTIFACTS
"""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page_driver import PageServer, chromium

PAGE, FIXTURES, OXVEX, ARTIFACTS = (os.path.abspath(path) for path in sys.argv[1:5])
WAIT_SECONDS = 20

ROWS_SCRIPT = """
return [...document.querySelectorAll('#entries tbody tr[data-index]')].map((row) => [...row.cells].map((cell) => cell.textContent));
"""
BOX_SCRIPT = """
return ['actions', 'about', 'table-frame'].map((id) => {
    const box = document.getElementById(id).getBoundingClientRect();
    return [id, box.top, box.height, box.width];
});
"""
# The first row's path cell: the width of its text and of the cell.
CUT_SCRIPT = """
const cell = document.querySelector('#entries tbody td.path');
return [cell.scrollWidth, cell.clientWidth];
"""
# Each column of the first row: its left and right edges, and whether its
# text fits.
COLUMNS_SCRIPT = """
const row = document.querySelector('#entries tbody tr[data-index]');
return Object.fromEntries(['path', 'size', 'packed', 'ratio', 'method', 'date', 'attributes', 'crc', 'status'].map(
    (name) => {
        const box = row.querySelector(`td.${name}`).getBoundingClientRect();
        const text = row.querySelector(`td.${name}`);
        return [name, [box.left, box.right, text.scrollWidth <= text.clientWidth]];
    }));
"""
WIDTHS_SCRIPT = """
const frame = document.getElementById('table-frame');
return [document.documentElement.scrollWidth, document.documentElement.clientWidth, frame.scrollWidth,
        frame.clientWidth];
"""
SCROLL_SCRIPT = """
const frame = document.getElementById('table-frame');
frame.scrollTop = arguments[0] === 'end' ? frame.scrollHeight : 0;
"""
# A file input outside the page, whose file is then dropped on the page as a
# browser's drag and drop would hand it over.
DROP_SOURCE_SCRIPT = """
const input = document.createElement('input');
input.type = 'file';
input.id = 'dropped-file';
input.style.display = 'none';
document.body.append(input);
"""
DROP_SCRIPT = """
const transfer = new DataTransfer();
transfer.items.add(document.getElementById('dropped-file').files[0]);
const target = document.getElementById('entries');
for (const type of ['dragenter', 'dragover', 'drop']) {
    target.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));
}
"""


def oxvex_listing(name, salvage=False):
    options = ['--salvage'] if salvage else []
    run = subprocess.run([OXVEX, *options, '--json', 'l', os.path.join(FIXTURES, name)],
                         capture_output=True, text=True)
    return json.loads(run.stdout)


def oxvex_files(name, salvage=False, more=()):
    """The files oxvex x writes, by their path with '/'."""
    options = (['--salvage'] if salvage else []) + list(more)
    with tempfile.TemporaryDirectory() as directory:
        subprocess.run([OXVEX, *options, '-q', '-p', '-C', directory, 'x', os.path.join(FIXTURES, name)],
                       capture_output=True)
        files = {}
        for root, _, names in os.walk(directory):
            for file_name in names:
                path = os.path.join(root, file_name)
                with open(path, 'rb') as data:
                    files[os.path.relpath(path, directory)] = data.read()
        return files


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.downloads = tempfile.mkdtemp(prefix='oxv-web-downloads-')
        cls.driver = chromium(cls.downloads)
        cls.server = PageServer(PAGE)
        os.makedirs(ARTIFACTS, exist_ok=True)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.close()
        shutil.rmtree(cls.downloads)

    def setUp(self):
        self.driver.get(self.server.url)
        for name in os.listdir(self.downloads):
            os.remove(os.path.join(self.downloads, name))

    def element(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def text(self, element_id):
        return self.element(element_id).text

    def wait_for(self, what, condition):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            value = condition()
            if value:
                return value
            time.sleep(0.05)
        self.fail(f'waited in vain for {what}; status "{self.text("status")}", failure "{self.text("failure")}"')

    def idle(self):
        return self.driver.execute_script("return document.body.getAttribute('aria-busy') === 'false'")

    def load(self, name, salvage=False):
        if self.element('salvage').is_selected() != salvage:
            self.element('salvage').click()
            self.wait_for('the page to be idle', self.idle)
        self.element('archive-file').send_keys(os.path.join(FIXTURES, name))
        self.wait_for(f'{name} to be listed', lambda: 'entries listed' in self.text('status'))

    def rows(self):
        return self.driver.execute_script(ROWS_SCRIPT)

    def run_test(self):
        self.element('test').click()
        self.wait_for('the test to end', lambda: self.text('status').startswith('Tested') and self.idle())
        return {row[1]: row[9] for row in self.rows()}

    def downloaded(self, name):
        path = os.path.join(self.downloads, name)
        self.wait_for(f'{name} to be downloaded', lambda: os.path.exists(path) and self.idle())
        with open(path, 'rb') as data:
            return data.read()

    def row(self, path):
        return self.driver.find_element(By.XPATH, f'//tbody/tr[td[2][text()="{path}"]]')

    def drawn_row(self, row_index):
        found = self.driver.find_elements(By.CSS_SELECTOR, f'#entries tr[aria-rowindex="{row_index}"]')
        return found[0] if found else None

    def screenshot(self, name):
        self.driver.save_screenshot(os.path.join(ARTIFACTS, name))

    def test_sample_lists_tests_and_downloads_as_oxvex_extracts(self):
        boxes_before = self.driver.execute_script(BOX_SCRIPT)
        self.load('sample.oxv')
        expected = oxvex_listing('sample.oxv')
        self.assertEqual([row[:5] + row[6:] for row in self.rows()], [
            ['', entry['path'], f"{entry['original_size']:,}", f"{entry['compressed_size']:,}",
             f"{entry['ratio']:.3f}", entry['date'].replace('T', ' '),
             entry['attributes'] + (' text' if entry['file_type'] == 1 else ''), entry['crc'], '']
            for entry in expected['entries']])
        self.assertEqual([row[5] for row in self.rows()], ['1 Huffman', '3 Huffman', '0 stored', '4 fast'])
        self.assertEqual(self.text('archive-date'), expected['archive']['date'].replace('T', ' '))

        verdicts = self.run_test()
        self.assertEqual(set(verdicts.values()), {'OK'})
        self.assertEqual(self.element('progress').get_property('value'), 1)
        self.assertEqual(self.driver.execute_script(BOX_SCRIPT), boxes_before, 'the layout moved')
        self.screenshot('sample.png')

        files = oxvex_files('sample.oxv')
        history = self.row('notes/history.txt')
        history.send_keys(Keys.ENTER)
        self.assertEqual(self.downloaded('history.txt'), files['notes/history.txt'])
        self.row('table.bin').click()
        self.assertEqual(self.downloaded('table.bin'), files['table.bin'])

        self.element('zip-all').click()
        with zipfile.ZipFile(io.BytesIO(self.downloaded('sample.zip'))) as written:
            self.assertEqual({name: written.read(name) for name in written.namelist()}, files)
            stamp = written.getinfo('readme.txt').date_time
            self.assertEqual(stamp, (2024, 3, 15, 9, 30, 0))

    def test_a_zip_takes_every_stamp(self):
        # A date past 2099 is written as the last the ZIP writer takes; one
        # that names no real time as the time of writing.
        self.load('dates.oxv')
        self.element('zip-all').click()
        with zipfile.ZipFile(io.BytesIO(self.downloaded('dates.zip'))) as written:
            self.assertEqual(written.namelist(), ['today.txt', 'impossible.txt', 'future.txt'])
            self.assertEqual(written.getinfo('today.txt').date_time, (2024, 3, 15, 9, 30, 0))
            self.assertEqual(written.getinfo('future.txt').date_time, (2099, 12, 31, 23, 59, 58))
            self.assertGreaterEqual(written.getinfo('impossible.txt').date_time[0], 2025)
            self.assertEqual(written.read('future.txt'), b'future\n')
        self.assertEqual(self.text('failure'), '')

    def test_a_zip_of_hostile_names_unpacks_as_oxvex_extracts(self):
        # Each of unzip -t, unzip and Python's extractall takes the ZIP file
        # and makes the files oxvex x makes, nothing more; the entries it
        # leaves out are named on the page.
        self.load('hostile.oxv')
        self.element('zip-all').click()
        bytes_written = self.downloaded('hostile.zip')
        path = os.path.join(ARTIFACTS, 'hostile.zip')
        with open(path, 'wb') as kept:
            kept.write(bytes_written)
        tested = subprocess.run(['unzip', '-t', path], capture_output=True, text=True, errors='replace')
        self.assertEqual(tested.returncode, 0, tested.stdout + tested.stderr)
        self.assertIn('No errors detected', tested.stdout)
        expected = oxvex_files('hostile.oxv')
        with tempfile.TemporaryDirectory() as unpacked:
            with zipfile.ZipFile(path) as written:
                written.extractall(os.path.join(unpacked, 'python'))
            unzipped = subprocess.run(['unzip', '-n', '-d', os.path.join(unpacked, 'unzip'), path],
                                      capture_output=True, text=True, errors='replace')
            self.assertEqual(unzipped.returncode, 0, unzipped.stdout + unzipped.stderr)
            for tool in ('python', 'unzip'):
                root = os.path.join(unpacked, tool)
                files = {}
                for folder, _, names in os.walk(root):
                    for name in names:
                        with open(os.path.join(folder, name), 'rb') as data:
                            files[os.path.relpath(os.path.join(folder, name), root)] = data.read()
                self.assertEqual(files, expected, tool)
        left = self.text('failure')
        for line in ('../up.txt: Unsafe path', 'drive.txt: an earlier entry has the name',
                     'dir/: its name is that of a folder'):
            self.assertIn(line, left)

    def test_an_entry_past_the_size_limit_is_refused(self):
        # A 147-byte archive whose entry declares 2 GiB, which its data decode
        # to: the page refuses it with its limit, alone and in a ZIP file.
        self.assertIn('512 MiB of one entry and 1 GiB of the entries of one ZIP file', self.text('help-limits'))
        self.load('bomb.oxv')
        self.row('zeros.bin').click()
        self.wait_for('the refusal', lambda: self.text('failure') and self.idle())
        self.assertEqual(self.text('failure'),
                         'zeros.bin: larger than the 512 MiB this page holds of one entry; oxvex extracts it.')
        self.element('zip-all').click()
        with zipfile.ZipFile(io.BytesIO(self.downloaded('bomb.zip'))) as written:
            self.assertEqual(written.namelist(), [])
        self.assertEqual(self.text('failure'),
                         'Left out: zeros.bin: larger than the 512 MiB this page holds of one entry; oxvex extracts it')

    def test_keep_text_as_stored(self):
        # Off, text entries lose bit 7 as oxvex x writes them; on, they keep
        # it as oxvex -b x writes them, saved alone and in a ZIP file.
        self.load('text-high.oxv')
        for keep, options in ((False, ()), (True, ('-b',))):
            if self.element('raw-text').is_selected() != keep:
                self.element('raw-text').click()
            files = oxvex_files('text-high.oxv', more=options)
            self.assertEqual(any(byte >= 0x80 for byte in files['high.bin']), keep)
            self.row('high.bin').click()
            self.assertEqual(self.downloaded('high.bin'), files['high.bin'])
            self.element('zip-all').click()
            with zipfile.ZipFile(io.BytesIO(self.downloaded('text-high.zip'))) as written:
                self.assertEqual({name: written.read(name) for name in written.namelist()}, files)
            for name in os.listdir(self.downloads):
                os.remove(os.path.join(self.downloads, name))

    def test_keyboard_selection_and_sorting(self):
        self.load('sample.oxv')
        self.driver.find_element(By.CSS_SELECTOR, 'th[data-key="status"] button').send_keys(Keys.TAB)
        readme = self.driver.switch_to.active_element
        self.assertEqual(readme, self.row('readme.txt'), 'Tab from the last column heading reaches the first row')
        readme.send_keys(' ')
        readme.send_keys(Keys.ARROW_DOWN)
        self.driver.switch_to.active_element.send_keys(Keys.ARROW_DOWN)
        self.driver.switch_to.active_element.send_keys(' ')
        stored = self.driver.switch_to.active_element
        stored.send_keys(Keys.SHIFT, Keys.TAB)
        self.assertEqual(self.driver.switch_to.active_element.text, 'Test', 'the rows are one stop in the Tab order')
        self.element('zip-selected').click()
        with zipfile.ZipFile(io.BytesIO(self.downloaded('sample-selected.zip'))) as written:
            self.assertEqual(written.namelist(), ['readme.txt', 'stored.txt'])

        size = self.driver.find_element(By.CSS_SELECTOR, 'th[data-key="size"] button')
        size.send_keys(Keys.ENTER)
        self.assertEqual([row[1] for row in self.rows()],
                         ['stored.txt', 'notes/history.txt', 'readme.txt', 'table.bin'])
        self.assertEqual(size.find_element(By.XPATH, '..').get_attribute('aria-sort'), 'ascending')
        size.send_keys(Keys.ENTER)
        self.assertEqual(self.rows()[0][1], 'table.bin')

    def test_damaged_archives_show_the_library_messages(self):
        self.load('bad-code.oxv')
        self.assertEqual(len(self.rows()), 5)
        verdicts = self.run_test()
        self.assertEqual(verdicts, {'café.txt': 'OK', 'docs/deeper/short.txt': 'OK', 'docs/words.txt': 'Damaged',
                                    'empty.txt': '', 'program.bin': ''})
        self.assertIn('The test stopped: Bad Huffman code in entry docs/words.txt at offset', self.text('failure'))

        self.load('bad-code.oxv', salvage=True)
        verdicts = self.run_test()
        self.assertEqual(verdicts['docs/words.txt'], 'Damaged')
        self.assertEqual(set(verdicts.values()) - {'Damaged'}, {'OK'})
        self.assertRegex(self.text('problems'),
                         r'^docs/words.txt: Bad Huffman code in entry docs/words.txt at offset \d+$')
        self.screenshot('damaged.png')
        self.element('zip-all').click()
        with zipfile.ZipFile(io.BytesIO(self.downloaded('bad-code.zip'))) as written:
            got = {name: written.read(name) for name in written.namelist()}
        self.assertEqual(got, oxvex_files('bad-code.oxv', salvage=True))
        self.assertIn('Left out: docs/words.txt: Bad Huffman code in entry', self.text('failure'))

        self.load('bad-crc.oxv')
        self.assertEqual(self.run_test()['program.bin'], 'CRC error')
        self.row('program.bin').click()
        self.assertEqual(self.downloaded('program.bin'), oxvex_files('bad-crc.oxv')['program.bin'])
        self.assertIn('whose CRC-32 does not match', self.text('status'))
        # In a ZIP file the member says it is damaged in its name, which
        # unzip -t shows.
        self.element('zip-all').click()
        path = os.path.join(ARTIFACTS, 'bad-crc.zip')
        with open(path, 'wb') as kept:
            kept.write(self.downloaded('bad-crc.zip'))
        with zipfile.ZipFile(path) as written:
            self.assertIn('program.bin.damaged', written.namelist())
            self.assertNotIn('program.bin', written.namelist())
            self.assertEqual(written.read('program.bin.damaged'), oxvex_files('bad-crc.oxv')['program.bin'])
        tested = subprocess.run(['unzip', '-t', path], capture_output=True, text=True, errors='replace')
        self.assertIn('testing: program.bin.damaged', tested.stdout)
        self.assertIn('1 with a CRC error: program.bin.damaged', self.text('status'))

        # An error about a name stored in code page 437 shows it as the
        # listing does.
        self.load('bad-name-crc.oxv')
        self.assertEqual(self.run_test()['café.txt'], 'CRC error')
        self.assertRegex(self.text('problems'), r'^café.txt: CRC error in entry café.txt at offset \d+$')

        self.load('truncated.oxv', salvage=True)
        self.assertIn('nothing readable follows', self.text('damage'))

        self.element('archive-file').send_keys(os.path.join(FIXTURES, 'not-an-archive.oxv'))
        self.wait_for('the failure', lambda: self.text('failure'))
        self.assertEqual(self.text('failure'), 'Not an OXV archive: no main header in its first 25000 bytes')

    def test_an_archive_dropped_on_the_page_opens(self):
        self.driver.execute_script(DROP_SOURCE_SCRIPT)
        self.element('dropped-file').send_keys(os.path.join(FIXTURES, 'method-1.oxv'))
        self.driver.execute_script(DROP_SCRIPT)
        self.wait_for('the dropped archive to be listed', lambda: 'entries listed' in self.text('status'))
        self.assertEqual([row[1] for row in self.rows()],
                         [entry['path'] for entry in oxvex_listing('method-1.oxv')['entries']])
        self.assertNotIn('over', self.element('drop').get_attribute('class').split())

    def test_a_page_opened_from_a_file_says_it_needs_a_server(self):
        self.assertEqual(self.driver.find_elements(By.ID, 'not-started'), [])
        self.driver.get('file://' + os.path.join(PAGE, 'index.html'))
        self.wait_for('the notice', lambda: self.element('not-started').is_displayed())

    def test_a_long_listing_draws_the_rows_in_view(self):
        expected = [entry['path'] for entry in oxvex_listing('many.oxv')['entries']]
        self.load('many.oxv')
        self.assertEqual(self.element('entries').get_attribute('aria-rowcount'), str(len(expected) + 1))
        self.assertLess(len(self.rows()), 200)
        self.driver.execute_script(SCROLL_SCRIPT, 'end')
        last = self.wait_for('the last row', lambda: self.drawn_row(len(expected) + 1))
        self.assertEqual(last.find_element(By.CSS_SELECTOR, 'td.path').text, expected[-1])
        self.assertLess(len(self.rows()), 200)

        last.send_keys(Keys.HOME)
        first = self.driver.switch_to.active_element
        self.assertEqual(first.get_attribute('aria-rowindex'), '2', 'Home reaches the first row')
        self.assertEqual(first.find_element(By.CSS_SELECTOR, 'td.path').text, expected[0])

        # A focused row scrolled out of view keeps the focus, and the arrow
        # keys go on from it: from the top row scrolled away to the end, and
        # from the last row scrolled away to the top.
        for scroll_to, row_in_view, key, reached in (('end', len(expected) + 1, Keys.ARROW_DOWN, 1),
                                                     ('top', 2, Keys.ARROW_UP, len(expected) - 2)):
            focused = self.driver.switch_to.active_element
            self.driver.execute_script(SCROLL_SCRIPT, scroll_to)
            self.wait_for(f'row {row_in_view}', lambda: self.drawn_row(row_in_view))
            self.assertEqual(self.driver.switch_to.active_element, focused, f'focus kept scrolling to the {scroll_to}')
            self.assertLess(len(self.rows()), 200)
            focused.send_keys(key)
            moved = self.driver.switch_to.active_element
            self.assertEqual(moved.get_attribute('aria-rowindex'), str(reached + 2))
            self.assertEqual(moved.find_element(By.CSS_SELECTOR, 'td.path').text, expected[reached])
            moved.send_keys(Keys.END)

    def test_whole_paths_reach_keyboard_and_touch_at_desktop_and_phone_widths(self):
        long_path = ('a-folder-with-a-rather-long-name/another-folder-whose-name-goes-on/and-one-more-level-of-folders/'
                     'a-file-whose-name-is-long-enough-to-be-cut-in-any-table.txt')
        # At 1280 pixels the path's cell cuts it; the row reached with the
        # keyboard shows it whole below the table.
        self.load('long.oxv')
        cut = self.driver.execute_script(CUT_SCRIPT)
        self.assertGreater(cut[0], cut[1], 'the path is cut in its cell')
        self.driver.find_element(By.CSS_SELECTOR, 'th[data-key="status"] button').send_keys(Keys.TAB)
        self.assertTrue(self.text('entry-details').startswith(f'{long_path}: 5 bytes'), self.text('entry-details'))
        self.screenshot('desktop-long-path.png')

        # At a phone's 390 pixels: path, size, CRC-32 and verdict in view, the
        # other columns left to the details of the row touched.
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                    {'width': 390, 'height': 844, 'deviceScaleFactor': 2, 'mobile': True})
        try:
            self.driver.get(self.server.url)
            self.load('sample.oxv')
            self.run_test()
            columns = self.driver.execute_script(COLUMNS_SCRIPT)
            for name in ('path', 'size', 'crc', 'status'):
                left, right, fits = columns[name]
                self.assertGreaterEqual(left, 0, name)
                self.assertLessEqual(right, 390, name)
                self.assertTrue(fits, f'{name} is cut')
            self.assertGreaterEqual(columns['path'][1] - columns['path'][0], 100, 'the path has room')
            for name in ('packed', 'ratio', 'method', 'date', 'attributes'):
                self.assertEqual(columns[name][0], columns[name][1], f'{name} takes no room')
            widths = self.driver.execute_script(WIDTHS_SCRIPT)
            self.assertLessEqual(widths[0], widths[1], 'the page scrolls sideways')
            self.assertLessEqual(widths[2], widths[3], 'the table scrolls sideways')
            self.assertEqual([row[9] for row in self.rows()], ['OK'] * 4)
            self.row('table.bin').find_element(By.CSS_SELECTOR, 'input').click()
            self.assertEqual(self.text('entry-details'),
                             'table.bin: 2,568 bytes, packed 1,034, method 4 fast, 2024-03-15 09:30:00, A--W, '
                             'CRC-32 B5DE1EEB, OK')
            self.screenshot('phone.png')
            self.load('long.oxv')
            self.driver.find_element(By.CSS_SELECTOR, '#entries tbody td.select input').click()
            self.assertTrue(self.text('entry-details').startswith(f'{long_path}: 5 bytes'))
            self.screenshot('phone-long-path.png')
        finally:
            self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})

    def test_readable_at_twice_the_size(self):
        # 1280 by 900 device pixels at 200 % zoom: a viewport of 640 by 450.
        self.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                    {'width': 640, 'height': 450, 'deviceScaleFactor': 2, 'mobile': False})
        try:
            self.load('method-1.oxv')
            self.run_test()
            widths = self.driver.execute_script(
                'return [document.documentElement.scrollWidth, document.documentElement.clientWidth]')
            self.assertLessEqual(widths[0], widths[1], 'the page scrolls sideways')
            self.screenshot('zoom-200.png')
        finally:
            self.driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
