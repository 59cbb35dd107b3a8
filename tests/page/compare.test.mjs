// The list of the controllers expected: the CSV reader (the page's own
// export read back, and other spreadsheets' files), its limits, and the
// matching of listed entries to devices.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { compareList, isChanged, isFound, isNew, readStored, withListColumn, writeStored }
  from '../../src/web/page/compare.js';
import { csvRecords, csvText } from '../../src/web/page/csv.js';
import { decodeBytes, maxRows, parseCsv, readList, separatorOf } from '../../src/web/page/csvread.js';
import { strings } from '../../src/web/page/strings.js';

const entry = (name, ip = '', mac = '', version = '') => ({ name, ip, mac, version });

describe('the CSV reader', () => {
  test('reads records as RFC 4180 writes them, with either separator and either line end', () => {
    for (const [what, text, separator, rows] of [
      ['semicolons, CR LF', 'a;b\r\n1;2\r\n', ';', [['a', 'b'], ['1', '2']]],
      ['commas, LF', 'a,b\n1,2\n', ',', [['a', 'b'], ['1', '2']]],
      ['doubled quotes', 'a,b\n"say ""hi""",x\n', ',', [['a', 'b'], ['say "hi"', 'x']]],
      ['a separator inside quotes', 'a;b\n"1;2";3\n', ';', [['a', 'b'], ['1;2', '3']]],
      ['the other separator is text', 'a;b\n1,5;2\n', ';', [['a', 'b'], ['1,5', '2']]],
      ['line breaks inside quotes', 'a,b\r\n"one\r\ntwo\nthree",x\r\n', ',', [['a', 'b'], ['one\r\ntwo\nthree', 'x']]],
      ['no line end at the end', 'a,b\n1,2', ',', [['a', 'b'], ['1', '2']]],
      ['blank and trailing lines left out', 'a,b\r\n\r\n1,2\r\n\r\n', ',', [['a', 'b'], ['1', '2']]],
      ['empty fields kept', 'a,b,c\n,,\n"",x,\n', ',', [['a', 'b', 'c'], ['', '', ''], ['', 'x', '']]],
      ['a lone CR ends a line', 'a,b\r1,2\r', ',', [['a', 'b'], ['1', '2']]],
      ['tabs', 'a\tb\n1\t2\n', '\t', [['a', 'b'], ['1', '2']]],
    ]) {
      assert.equal(separatorOf(text), separator, what);
      assert.deepEqual(parseCsv(text, separator), rows, what);
    }
    assert.equal(parseCsv('a,b\n"open,x\n', ','), null, 'a quote never closed');
  });

  test('the separator is the header\'s, whatever the rows hold', () => {
    for (const [header, separator] of [
      ['Nom;IP;MAC', ';'], ['Name,IP,MAC', ','], ['"Nom, complet";IP', ';'], ['MAC', ','], ['"a;b";c;d,e', ';'],
    ]) assert.equal(separatorOf(header + '\n1,2,3,4,5,6\n'), separator, header);
  });

  test('reads the page\'s own export back in both languages, with the values it wrote', () => {
    const devices = [
      { name: 'Salon', service: 'corvalite', ip: '192.168.1.40', port: 80, version: '2.1.0', mac: 'A4:CF:12:0B:1C:2D',
        online: true },
      { name: '=HYPERLINK("x")', service: 'corvalite', ip: '192.168.1.41', version: '2.0', mac: '', online: false },
      { name: 'WLED-Cuisine "B"; 2,3', service: 'wled', ip: '', version: '0.14.4', mac: 'a4cf12000001', online: true },
      { name: '', service: 'corvalite', ip: '192.168.1.43', version: '', mac: '', online: true },
    ];
    const expected = [
      entry('Salon', '192.168.1.40', 'A4:CF:12:0B:1C:2D', '2.1.0'),
      entry('=HYPERLINK("x")', '192.168.1.41', '', '2.0'),
      entry('Corvalite-Cuisine "B"; 2,3', '', 'a4cf12000001', '0.14.4'),
      entry('', '192.168.1.43', '', ''),
    ];
    for (const lang of ['fr', 'en']) {
      const t = strings[lang];
      const csv = csvText(csvRecords(devices, t, () => false), t.csvSeparator);
      assert.deepEqual(readList(csv), { entries: expected }, lang);
      // As a spreadsheet may save it again: no mark, LF.
      assert.deepEqual(readList(csv.slice(1).replace(/\r\n/g, '\n')), { entries: expected }, `${lang}, LF`);
      // And with the list's own column, after a comparison.
      const withColumn = withListColumn(csvRecords(devices, t, () => false), () => isFound, [], t);
      assert.deepEqual(readList(csvText(withColumn, t.csvSeparator)), { entries: expected }, `${lang}, list column`);
    }
  });

  test('headers are found in either language without regard to case, accents or spacing', () => {
    for (const header of ['Nom;Adresse IP;Adresse MAC;Micrologiciel', 'NAME,IP ADDRESS,MAC address,Firmware',
      'nom;ip;mac;version', '  Nom ;  IP ; MAC ; Version ', 'Contrôleur;IPv4;MAC;Version du micrologiciel',
      'Device name,Address,MAC-Address,Firmware version']) {
      const separator = separatorOf(header);
      const line = ['Salon', '10.0.0.4', 'aa:bb', '2.0'].join(separator);
      assert.deepEqual(readList(header + '\n' + line + '\n'), { entries: [entry('Salon', '10.0.0.4', 'aa:bb', '2.0')] },
        header);
    }
    // One usable column is enough; the others stay empty.
    assert.deepEqual(readList('Emplacement;MAC\nCuisine;aa\n'), { entries: [entry('', '', 'aa', '')] });
    // Rows naming nothing to match by are left out.
    assert.deepEqual(readList('Nom,IP,Version\n,,2.0\nA,,\n'), { entries: [entry('A')] });
  });

  test('lines above the header, within the first 10, are left out', () => {
    for (const [what, text] of [
      ['a title and a blank line', 'Théâtre du Port, relevé du 3 mai\n\nNom;IP;MAC\nSalon;1.2.3.4;aa\n'],
      ['a title with commas above a ; table', 'Site, salle, étage\r\nNom;IP;MAC\r\nSalon;1.2.3.4;aa\r\n'],
      ['nine lines above', 'x\n'.repeat(9) + 'Nom,IP,MAC\nSalon,1.2.3.4,aa\n'],
      ['a quoted title', '"Liste; v2"\nNom;IP;MAC\nSalon;1.2.3.4;aa\n'],
    ]) assert.deepEqual(readList(text), { entries: [entry('Salon', '1.2.3.4', 'aa')] }, what);
  });

  test('what is not a list gets the reason', () => {
    for (const [what, text, error] of [
      ['binary bytes', '\x89PNG\r\n\x1a\n\x00\x00', 'notCsv'],
      ['a quote never closed', 'Nom;IP\n"Salon;1.2.3.4\n', 'notCsv'],
      ['no usable column', 'Emplacement;Étage\nCuisine;1\n', 'noColumn'],
      ['JSON', '{"devices": []}\n', 'noColumn'],
      ['nothing at all', '', 'empty'],
      ['only a mark', '\uFEFF', 'empty'],
      ['only blank lines', '\r\n \n\t\n', 'empty'],
      ['a header below the first 10 lines', 'x\n'.repeat(10) + 'Nom;IP\nSalon;1.2.3.4\n', 'noColumn'],
    ]) assert.deepEqual(readList(text), { error }, what);
    const rows = (n) => 'MAC\n' + 'aa\n'.repeat(n);
    assert.equal(readList(rows(maxRows)).entries.length, maxRows);
    assert.deepEqual(readList(rows(maxRows + 1)), { error: 'tooMany' });
  });

  test('bytes are read as UTF-8, UTF-16 with its mark, else Windows-1252', () => {
    const utf8 = new TextEncoder().encode('\uFEFFNom;IP\nÉtagère;1.2.3.4\n');
    const latin = Uint8Array.from([...'Nom;IP\n'].map((c) => c.charCodeAt(0)).concat([0xc9, 0x74, 0x61, 0x67, 0x65]));
    const utf16 = Uint8Array.from([0xff, 0xfe, ...[...'Nom;IP\nÉ'].flatMap((c) => [c.charCodeAt(0), 0])]);
    assert.deepEqual(readList(decodeBytes(utf8)).entries, [entry('Étagère', '1.2.3.4')]);
    assert.deepEqual(readList(decodeBytes(latin)).entries, [entry('Étage')]);
    assert.deepEqual(readList(decodeBytes(utf16)).entries, [entry('É')]);
  });

  test('a file of 20,000 rows is read within 200 ms', () => {
    const t = strings.fr;
    const devices = Array.from({ length: maxRows }, (_, i) => ({
      name: `Salon "${i}"; étage`, service: i % 4 ? 'corvalite' : 'wled', ip: `10.${i >> 8}.${i & 255}.1`, port: 80,
      host: `controller-${i}.local`, version: `2.${i % 7}.0`, mac: `a4:cf:12:${i.toString(16).padStart(6, '0')}`,
      leds: i, product: 'Corvalite Strip', online: true, lastSeen: 1780000000000,
    }));
    const csv = csvText(csvRecords(devices, t, () => false), t.csvSeparator);
    assert.ok(csv.length > 1.5e6);
    readList(csv);
    const times = [];
    for (let i = 0; i < 3; i++) {
      const start = performance.now();
      const { entries } = readList(csv);
      times.push(performance.now() - start);
      assert.equal(entries.length, maxRows);
    }
    const best = Math.min(...times);
    // Under scripts/mutate every statement of the reader is instrumented and
    // runs several times slower: a bound of its own there still fails a
    // mutant that makes the read quadratic.
    const bound = process.env.CORVALITE_MUTATION_RUN ? 2000 : 200;
    assert.ok(best < bound, `${best.toFixed(1)} ms`);
  });
});

describe('matching', () => {
  const device = (name, ip = '', mac = '', version = '') => ({ name, ip, mac, version, service: 'corvalite' });

  test('MAC when both have one, else the shown name, else the IP; one to one', () => {
    for (const [what, devices, entries, entryOfDevice] of [
      ['MAC, without regard to case or separators', [device('A', '1.1.1.1', 'A4-CF-12-00-00-01')],
        [entry('B', '2.2.2.2', 'a4:cf:12:00:00:01')], [0]],
      ['two MACs that differ: not the same, whatever the name and IP', [device('A', '1.1.1.1', 'aa:01')],
        [entry('A', '1.1.1.1', 'aa:02')], [-1]],
      ['a MAC on one side only: the name decides', [device('Salon', '1.1.1.1', '')],
        [entry('salon', '9.9.9.9', 'aa:01')], [0]],
      ['the shown name, not the name sent', [device('WLED-Cuisine', '1.1.1.1')], [entry('corvalite-cuisine')], [0]],
      ['two names that differ: not the same, whatever the IP', [device('A', '1.1.1.1')], [entry('B', '1.1.1.1')], [-1]],
      ['no name on one side: the IP decides', [device('', '1.1.1.1', 'aa:01')], [entry('B', '1.1.1.1')], [0]],
      ['nothing in common', [device('', '1.1.1.1')], [entry('', '', 'aa:01')], [-1]],
      ['the MAC rule comes before the name rule for another pair',
        [device('Salon', '', ''), device('Cuisine', '', 'aa:01')],
        [entry('Salon', '', 'aa:01'), entry('Salon')], [1, 0]],
      ['one entry, two devices alike: the first device only', [device('Salon'), device('Salon')], [entry('Salon')],
        [0, -1]],
      ['two entries alike, one device: the first entry only', [device('Salon')], [entry('Salon'), entry('SALON')], [0]],
      ['an entry taken by MAC is not taken again by name',
        [device('Salon', '', 'aa:01'), device('Salon', '', '')], [entry('Salon', '', 'aa:01')], [0, -1]],
      ['a device taken by name is not taken again by IP',
        [device('Salon', '1.1.1.1')], [entry('Salon'), entry('', '1.1.1.1')], [0]],
      ['positions without a device are skipped', [null, device('Salon')], [entry('Salon')], [-1, 0]],
    ]) {
      const { entryOf, status, missing } = compareList(devices, entries);
      const taken = new Set(entryOfDevice.filter((e) => e >= 0));
      assert.deepEqual([...entryOf], entryOfDevice, what);
      assert.deepEqual([...status].map((s) => s !== isNew), entryOfDevice.map((e) => e >= 0), what);
      assert.deepEqual(missing, entries.map((_, e) => e).filter((e) => !taken.has(e)), what);
    }
  });

  test('the entry each device is, when devices and entries are many and alike', () => {
    // Devices that all share a name, half of them with MACs; entries by MAC
    // or by that name: each finds its own, in order.
    const devices = Array.from({ length: 2000 }, (_, i) => device('Strip', `10.0.${i >> 8}.${i & 255}`,
      i % 2 ? `aa:${i}` : ''));
    const entries = [entry('Strip', '', 'aa:1999'), ...Array.from({ length: 1500 }, () => entry('Strip'))];
    const { counts, status } = compareList(devices, entries);
    assert.deepEqual(counts, { expected: 1501, found: 1501, missing: 0, added: 499, changed: 0 });
    const { entryOf } = compareList(devices, entries);
    assert.equal(entryOf[1999], 0);
    // The name's entries go to the first devices of that name not taken.
    assert.deepEqual([...entryOf.slice(0, 3)], [1, 2, 3]);
    assert.equal(entryOf[1499], 1500);
    assert.equal(status[1500], isNew);
  });

  test('changed fields carry the listed value; an empty side is not a change', () => {
    for (const [what, d, e, change] of [
      ['the same', device('Salon', '1.1.1.1', 'aa', '2.0'), entry('Salon', '1.1.1.1', 'AA', '2.0'), null],
      ['another IP', device('Salon', '1.1.1.2', 'aa', '2.0'), entry('Salon', '1.1.1.1', 'aa', '2.0'), { ip: '1.1.1.1' }],
      ['another name, same MAC', device('Salon', '1.1.1.1', 'aa'), entry('Cuisine', '1.1.1.1', 'aa'), { name: 'Cuisine' }],
      ['a name in other case is the same', device('Salon', '', 'aa'), entry('SALON', '', 'aa'), null],
      ['another version', device('Salon', '', 'aa', '2.1.0'), entry('Salon', '', 'aa', '2.0.0'), { version: '2.0.0' }],
      ['all three', device('B', '2.2.2.2', 'aa', '3'), entry('A', '1.1.1.1', 'aa', '2'),
        { name: 'A', ip: '1.1.1.1', version: '2' }],
      ['nothing listed for IP and version', device('Salon', '1.1.1.1', 'aa', '2.0'), entry('Salon', '', 'aa', ''), null],
      ['no IP or version known yet', device('Salon', '', 'aa', ''), entry('Salon', '1.1.1.1', 'aa', '2.0'), null],
    ]) {
      const { status, changes } = compareList([d], [e]);
      assert.equal(status[0], change ? isChanged : isFound, what);
      assert.deepEqual(changes.get(0) ?? null, change, what);
    }
  });

  test('the counts of the summary', () => {
    const devices = [device('A', '', 'aa'), device('B', '1.1.1.9', 'bb'), device('C'), device('D'), null];
    const entries = [entry('A', '', 'aa'), entry('B', '1.1.1.1', 'bb'), entry('C'), entry('E'), entry('F', '', 'ff')];
    const { counts, missing } = compareList(devices, entries);
    assert.deepEqual(counts, { expected: 5, found: 3, missing: 2, added: 1, changed: 1 });
    assert.deepEqual(missing, [3, 4]);
    assert.equal(strings.en.compareSummary(counts), '3 of 5 expected found · 2 missing · 1 not on the list · 1 changed');
    assert.equal(strings.fr.compareSummary(counts), '3 sur 5 attendus trouvés · 2 manquants · 1 hors de la liste · 1 modifié');
  });
});

describe('the export with the list', () => {
  test('carries each device\'s status and the missing entries, formulas quoted again', () => {
    for (const lang of ['fr', 'en']) {
      const t = strings[lang];
      const devices = [{ name: 'A', service: 'corvalite', ip: '1.1.1.1', online: true }];
      const missing = [{ name: '=cmd|x', ip: '1.1.1.2', mac: 'aa', version: '2.0' }];
      const records = withListColumn(csvRecords(devices, t, () => false), () => isChanged, missing, t);
      const lines = csvText(records, t.csvSeparator).slice(1).split('\r\n');
      const s = t.csvSeparator;
      assert.equal(lines[0].split(s).at(-1), t.listColumn, lang);
      assert.equal(lines[1].split(s).at(-1), t.listChanged, lang);
      const health = Array(t.csvHealth.length).fill('');
      assert.equal(lines[2], [t.no, "'=cmd|x", '', '1.1.1.2', '', '', '2.0', '', '', 'aa', '', '', ...health, t.listMissing]
        .join(s), lang);
      // Read back, the missing entry is the same entry.
      assert.deepEqual(readList(csvText(records, s)).entries[1], missing[0], lang);
    }
    assert.deepEqual([strings.fr, strings.en].map((t) => [t.listFound, t.listMissing, t.listNew, t.listChanged]),
      [['trouvé', 'manquant', 'nouveau', 'modifié'], ['found', 'missing', 'new', 'changed']]);
  });

  test('the kept list reads back as written, and anything else as none', () => {
    const entries = [entry('A', '1.1.1.1', 'aa', '2.0'), entry('<b>', '', '', '')];
    assert.deepEqual(readStored(writeStored(entries), maxRows), entries);
    for (const stored of [null, '', 'x', '{}', '[["a"]]', '[[1,2,3,4]]', JSON.stringify([['a', 'b', 'c', 'd']].concat(
      Array.from({ length: maxRows }, () => ['a', 'b', 'c', 'd'])))]) assert.equal(readStored(stored, maxRows), null);
  });
});
