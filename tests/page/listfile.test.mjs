// A list file as the user gives it: the cells that spreadsheets write
// without quotes, the export's formula guard read back, and the same file
// chosen again after an edit.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { missingCard, missingCells, missingDevice, missingHaystack, missingShape, readStored, writeStored }
  from '../../src/web/page/compare.js';
import { csvText } from '../../src/web/page/csv.js';
import { decodeBytes, readList } from '../../src/web/page/csvread.js';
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

describe('a list file as people and spreadsheets write it', () => {
  const entry = (name, ip = '', mac = '', version = '') => ({ name, ip, mac, version });

  test('every header of the columns read names its column', () => {
    const headers = {
      mac: ['MAC', 'MAC address', 'Adresse MAC'],
      name: ['Name', 'Nom', 'Device name', "Nom de l'appareil", 'Device', 'Appareil', 'Controller', 'Contrôleur'],
      ip: ['IP', 'IP address', 'Adresse IP', 'IPv4', 'Address', 'Adresse'],
      version: ['Version', 'Firmware', 'Firmware version', 'Micrologiciel', 'Version du micrologiciel'],
    };
    const value = { mac: 'aa:bb', name: 'Salon', ip: '10.0.0.4', version: '2.0' };
    for (const [column, names] of Object.entries(headers)) {
      for (const header of names) {
        // Beside a name column, unless it is the name column itself.
        const other = column === 'name' ? 'MAC' : 'Nom';
        const read = readList(`${other};${header}\nx;${value[column]}\n`);
        assert.equal(read.entries && read.entries[0][column], value[column], header);
      }
    }
  });

  test('a list of addresses only is a list', () => {
    assert.deepEqual(readList('IP\n10.0.0.1\n10.0.0.2\n'), { entries: [entry('', '10.0.0.1'), entry('', '10.0.0.2')] });
  });

  test('spaces typed after the separators are not part of the values', () => {
    assert.deepEqual(readList('Name, IP, MAC, Version\nSalon , 10.0.0.1, a4:cf:12:0b:1c:2d, 2.1.0\n'),
      { entries: [entry('Salon', '10.0.0.1', 'a4:cf:12:0b:1c:2d', '2.1.0')] });
  });

  test('an apostrophe inside a value is the value\'s own', () => {
    assert.deepEqual(names("Name\nSalle '-2\nL'@telier\n"), ["Salle '-2", "L'@telier"]);
  });

  test('a file with lone CR line ends takes its separator from the header alone', () => {
    assert.deepEqual(readList('Name,IP\rBar; rear,10.0.0.1\r'), { entries: [entry('Bar; rear', '10.0.0.1')] });
  });

  test('UTF-16 with its mark, in either byte order', () => {
    const text = 'Nom;IP\nÉtagère;1.2.3.4\n';
    const le = Uint8Array.from([0xff, 0xfe, ...[...text].flatMap((c) => [c.charCodeAt(0) & 255, c.charCodeAt(0) >> 8])]);
    const be = Uint8Array.from([0xfe, 0xff, ...[...text].flatMap((c) => [c.charCodeAt(0) >> 8, c.charCodeAt(0) & 255])]);
    for (const [what, bytes] of [['little-endian', le], ['big-endian', be]])
      assert.deepEqual(readList(decodeBytes(bytes)), { entries: [entry('Étagère', '1.2.3.4')] }, what);
  });
});

// The browser fires "change" on a file input only when its value changes:
// the same file chosen again fires nothing unless the page cleared it.
// And, as there, a script may set its value only to the empty string.
function fileInput() {
  let value = '';
  const input = {
    files: null,
    focus() {},
    get value() { return value; },
    set value(v) {
      if (v !== '') throw new Error('InvalidStateError: a file input may only be cleared');
      value = v;
    },
  };
  let onChange = () => {};
  return {
    input,
    listen: (f) => { onChange = f; },
    choose(name, text) {
      const bytes = new TextEncoder().encode(text);
      const path = `C:\\fakepath\\${name}`;
      const changed = input.value !== path;
      input.files = [{ name, size: bytes.length, arrayBuffer: async () => bytes.buffer }];
      value = path;
      return changed ? onChange() : Promise.resolve();
    },
    // The picker closed without a file.
    cancel() {
      input.files = [];
      return onChange();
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

  test('a picker closed without a file changes nothing', async () => {
    const { file, expected, draws } = rig();
    await file.choose('site.csv', 'Name\nSalon\n');
    await file.cancel();
    assert.deepEqual(expected.entries().map((e) => e.name), ['Salon']);
    assert.equal(draws(), 1);
  });

  test('"Only differences" needs a list: a switch left on without one hides nothing', () => {
    const { ui, expected } = rig();
    ui.onlyDiff.checked = true;
    assert.equal(expected.entries(), null);
    assert.equal(expected.onlyDifferences(), false);
  });

  test('a file over 2 MB or that the browser cannot read gets its reason', async () => {
    const small = new TextEncoder().encode('Name\nSalon\n');
    assert.ok((await readListFile({ size: 2 * 1024 * 1024, arrayBuffer: async () => small.buffer })).entries,
      'a file of 2 MB exactly is read');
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

describe('an entry of the list not found', () => {
  const t = strings.en;
  const listed = (name, ip = '', mac = '', version = '') => ({ name, ip, mac, version });
  const rows = (html) => [...html.matchAll(/<dt>(.*?)<\/dt><dd>(.*?)<\/dd>/g)].map((m) => [m[1], m[2]]);

  test('its card shows the listed values as text, under "Expected, not found", and no action', () => {
    const entry = listed('<b>Salon</b>', '10.0.0.9', '', '2.1.0');
    const d = missingDevice(entry);
    assert.equal(missingDevice(entry), d, 'one stand-in per entry, poll after poll');
    assert.deepEqual([d.missing, d.online], [true, false]);
    const card = missingCard(d, t);
    assert.ok(card.includes('&lt;b&gt;Salon&lt;/b&gt;') && !card.includes('<b>'), card);
    assert.ok(card.includes(t.expectedMissing), card);
    assert.deepEqual(rows(card), [[t.ip, '10.0.0.9'], [t.ver, '2.1.0']], 'a row per listed value');
    assert.equal(missingShape(d), 2 * rows(card).length);
    assert.deepEqual(rows(missingCard(missingDevice(listed('Bar', '', 'A4:CF', '')), t)), [[t.mac, 'A4:CF']]);
    assert.ok(card.endsWith('<div class="actions"></div>'), card);
  });

  test('its table row: the listed values in their columns, "no" online, nothing elsewhere', () => {
    const d = missingDevice(listed('Bar & Co', '10.0.0.7', 'A4:CF', '2.0.0'));
    const cells = missingCells(d, t, ['online', 'name', 'badge', 'ip', 'version', 'mac', 'signal']);
    assert.ok(cells[0].includes(t.no), cells[0]);
    assert.ok(cells[1].includes('>Bar &amp; Co<'), cells[1]);
    assert.ok(cells[2].includes(t.expectedMissing), cells[2]);
    assert.deepEqual(cells.slice(3), ['10.0.0.7', '2.0.0', 'A4:CF', '']);
  });

  test('the search finds it by its name, IP or MAC without regard to case', () => {
    const hay = missingHaystack(listed('Salon Bar', '10.0.0.9', 'A4:CF:12'));
    for (const q of ['salon bar', '10.0.0.9', 'a4:cf:12', 'bar 10.0.0.9']) assert.ok(hay.includes(q), q);
  });

  test('a kept list of up to 20,000 entries reads back, and one with a value that is no text does not', () => {
    const many = Array.from({ length: 20000 }, (_, i) => listed(`n${i}`));
    assert.equal(readStored(writeStored(many), 20000).length, 20000);
    assert.equal(readStored(writeStored([...many, listed('x')]), 20000), null);
    assert.equal(readStored(JSON.stringify([['a', 1, 'b', 'c']]), 10), null);
  });
});
