// A list file as the user gives it: the cells that spreadsheets write
// without quotes, the export's formula guard read back, and the same file
// chosen again after an edit.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { csvText } from '../../src/web/page/csv.js';
import { readList } from '../../src/web/page/csvread.js';
import { createExpected, readListFile } from '../../src/web/page/expected.js';
import { strings } from '../../src/web/page/strings.js';

const names = (text) => {
  const read = readList(text);
  assert.ok(read.entries, JSON.stringify(read));
  return read.entries.map((e) => e.name);
};

describe('a list file\'s cells', () => {
  test('a quote inside an unquoted cell is a literal one', () => {
    for (const [what, text, want] of [
      ['an inch mark', 'Name,IP\nStrip 12",10.0.0.1\nPorch,10.0.0.2\n', ['Strip 12"', 'Porch']],
      ['with semicolons, CR LF', 'Nom;IP\r\nBande 5" cuisine;10.0.0.1\r\nSalon;10.0.0.2\r\n', ['Bande 5" cuisine', 'Salon']],
      ['two of them', 'Name\n2" x 4"\n', ['2" x 4"']],
      ['beside a quoted cell', 'Name,IP\n"Bar, rear",10.0.0.1\nStrip 12",10.0.0.2\n', ['Bar, rear', 'Strip 12"']],
    ]) assert.deepEqual(names(text), want, what);
  });

  test('only the export\'s own apostrophe before a formula character is dropped', () => {
    for (const [cell, want] of [
      ["'t Hoekje", "'t Hoekje"],
      ["'s-Hertogenbosch", "'s-Hertogenbosch"],
      ["''", "''"],
      ["'=SUM(A1)", '=SUM(A1)'],
      ["'+31 6", '+31 6'],
      ["'-5", '-5'],
      ["'@home", '@home'],
    ]) assert.deepEqual(names(`Name,IP\n${cell},10.0.0.1\n`), [want], cell);
    // The page's own export, read back, gives each name as the device had it.
    const shown = ["'t Hoekje", '=cmd', '-strip', 'Salon'];
    const text = csvText([['Name', 'IP'], ...shown.map((n, i) => [n, `10.0.0.${i + 1}`])], ',');
    assert.ok(text.includes("'=cmd"), text);
    assert.deepEqual(names(text), shown);
  });
});

// The browser fires "change" on a file input only when its value changes:
// the same file chosen again fires nothing unless the page cleared it.
function fileInput() {
  const input = { files: null, value: '', focus() {} };
  let onChange = () => {};
  return {
    input,
    listen: (f) => { onChange = f; },
    choose(name, text) {
      const bytes = new TextEncoder().encode(text);
      const path = `C:\\fakepath\\${name}`;
      const changed = input.value !== path;
      input.files = [{ name, size: bytes.length, arrayBuffer: async () => bytes.buffer }];
      input.value = path;
      return changed ? onChange() : Promise.resolve();
    },
  };
}

describe('the list file chosen', () => {
  function rig() {
    const file = fileInput();
    const el = () => ({ hidden: false, textContent: '', checked: false });
    const ui = { listFile: file.input, onlyDiff: el(), compare: el(), compareSummary: el(), compareTools: el(),
      compareError: el() };
    let draws = 0;
    const expected = createExpected(ui, () => strings.en, () => { draws++; });
    file.listen(expected.fileChosen);
    return { file, ui, expected, draws: () => draws };
  }

  test('the same file chosen again after an edit is read again', async () => {
    const { file, expected, draws } = rig();
    await file.choose('site.csv', 'Name,IP\nSalon,10.0.0.1\n');
    assert.deepEqual(expected.entries().map((e) => e.ip), ['10.0.0.1']);
    await file.choose('site.csv', 'Name,IP\nSalon,10.0.0.2\nBar,10.0.0.3\n');
    assert.deepEqual(expected.entries().map((e) => e.ip), ['10.0.0.2', '10.0.0.3']);
    assert.equal(draws(), 2);
  });

  test('a file that cannot serve leaves the list as it was, and the same file mended is read', async () => {
    const { file, expected } = rig();
    await file.choose('site.csv', 'Name,IP\nSalon,10.0.0.1\n');
    await file.choose('site.csv', 'Colour\nred\n');
    assert.deepEqual(expected.entries().map((e) => e.name), ['Salon']);
    await file.choose('site.csv', 'Name,IP\nBar,10.0.0.3\n');
    assert.deepEqual(expected.entries().map((e) => e.name), ['Bar']);
  });

  test('a file over 2 MB or that the browser cannot read gets its reason', async () => {
    assert.deepEqual(await readListFile({ size: 2 * 1024 * 1024 + 1, arrayBuffer: async () => new ArrayBuffer(0) }),
      { error: 'tooLarge' });
    assert.deepEqual(await readListFile({ size: 10, arrayBuffer: async () => { throw new Error('gone'); } }),
      { error: 'unreadable' });
    const bytes = new TextEncoder().encode('MAC\nA4:CF:12:0B:1C:2D\n');
    assert.deepEqual(await readListFile({ size: bytes.length, arrayBuffer: async () => bytes.buffer }),
      { entries: [{ name: '', ip: '', mac: 'A4:CF:12:0B:1C:2D', version: '' }] });
  });

  test('what is shown: the summary with a list, the message of a file that cannot serve, nothing once forgotten', async () => {
    const { file, ui, expected, draws } = rig();
    const counts = { found: 1, expected: 2, missing: 1, added: 0, changed: 0 };
    expected.draw(counts);
    assert.deepEqual([ui.compare.hidden, ui.compareSummary.hidden, ui.compareError.textContent], [true, true, '']);
    await file.choose('site.csv', 'Colour\nred\n');
    expected.draw(null);
    assert.equal(ui.compare.hidden, false, 'a message shows without a list');
    assert.equal(ui.compareError.textContent, strings.en.listErrors.noColumn);
    await file.choose('site.csv', 'Name\nSalon\nBar\n');
    expected.draw(counts);
    assert.deepEqual([ui.compare.hidden, ui.compareSummary.hidden, ui.compareTools.hidden], [false, false, false]);
    assert.equal(ui.compareSummary.textContent, strings.en.compareSummary(counts));
    assert.equal(ui.compareError.textContent, '');
    expected.draw(null);
    assert.equal(ui.compareSummary.textContent, '', 'no summary while the comparison waits');
    await file.choose('other.csv', 'x');
    await file.choose('site.csv', '\x01\x02');
    expected.draw(counts);
    assert.equal(ui.compareError.textContent, strings.en.listErrors.notCsv + ' ' + strings.en.listKept);
    assert.deepEqual(expected.entries().map((e) => e.name), ['Salon', 'Bar']);
    ui.onlyDiff.checked = true;
    assert.equal(expected.onlyDifferences(), true);
    const before = draws();
    expected.forget();
    assert.equal(draws(), before + 1);
    assert.equal(expected.entries(), null);
    assert.equal(expected.onlyDifferences(), false);
    assert.equal(ui.onlyDiff.checked, false);
    expected.draw(null);
    assert.deepEqual([ui.compare.hidden, ui.compareError.textContent], [true, '']);
  });
});
