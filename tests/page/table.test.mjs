// The table's pure parts: version comparison, sort keys and orders, and the
// CSV export's text.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  columns, ipNumber, listRank, orderOf, readSort, reorder, sameKey, sortKey, sortedPositions, writeSort,
} from '../../src/web/page/columns.js';
import { csvCell, csvFileName, csvRecords, csvText, isoTime } from '../../src/web/page/csv.js';
import { strings } from '../../src/web/page/strings.js';
import { compareParts, isOutdated, newestByService, versionParts } from '../../src/web/page/versions.js';

describe('versions', () => {
  test('are read by their numbers, or not at all', () => {
    for (const [version, parts] of [
      ['0.9.1', [0, 9, 1]], ['v2.10', [2, 10]], ['2.1.0-beta3', [2, 1, 0]], [' 14 ', [14]], ['1.0+build 7', [1, 0]],
      ['', null], ['abc', null], ['1..2', null], ['1.0\'<i>', null], ['1.x', null], [null, null], ['.1', null],
    ]) assert.deepEqual(versionParts(version), parts, String(version));
  });

  test('compare part by part as numbers, missing parts as 0', () => {
    for (const [a, b, sign] of [
      ['0.9.1', '0.10.0', -1], ['0.10.0', '0.9.1', 1], ['2.0', '2.0.0', 0], ['2.0.1', '2.0', 1], ['10.0', '9.99.99', 1],
    ]) assert.equal(Math.sign(compareParts(versionParts(a), versionParts(b))), sign, `${a} ${b}`);
  });

  test('only devices older than the newest online of their kind are outdated', () => {
    const devices = [
      { service: 'corvalite', online: true, version: '2.1.0' },
      { service: 'corvalite', online: false, version: '2.3.0' },  // offline: does not set the newest
      { service: 'corvalite', online: true, version: '2.0.9' },
      { service: 'corvalite', online: true, version: 'custom' },
      { service: 'wled', online: true, version: '0.14.4' },
      { service: 'wled', online: true, version: '0.9.1' },
      { service: 'wled', online: false, version: '0.10.0' },
    ];
    const parts = devices.map((d) => versionParts(d.version));
    const newest = newestByService(devices.length, (i) => devices[i].service, (i) => devices[i].online, (i) => parts[i]);
    assert.deepEqual(devices.map((d, i) => isOutdated(parts[i], d.service, newest)),
      [false, false, true, false, false, true, true]);
  });
});

describe('the newest of a kind', () => {
  // The newest online may come anywhere in the list, after older ones too.
  test('is found wherever it stands in the list', () => {
    for (const versions of [['2.0', '2.0.1', '1.9', '2.0.0'], ['1.9', '2.0', '2.0.0', '2.0.1']]) {
      const parts = versions.map(versionParts);
      const newest = newestByService(versions.length, () => 'corvalite', () => true, (i) => parts[i]);
      assert.deepEqual(versions.filter((v, i) => !isOutdated(parts[i], 'corvalite', newest)), ['2.0.1'], `${versions}`);
    }
  });
});

describe('sorting', () => {
  const collator = new Intl.Collator('fr-CA', { numeric: true });
  const order = (kind, values, descending) =>
    sortedPositions(values.length, (i) => sortKey(kind, values[i]), kind, descending, collator).map((i) => values[i]);

  test('each kind of column, both ways, with empty cells last', () => {
    for (const [kind, values, ascending] of [
      ['ip', ['10.0.0.10', '', '10.0.0.9', '9.255.255.255', '192.168.1.2'],
        ['9.255.255.255', '10.0.0.9', '10.0.0.10', '192.168.1.2', '']],
      // Subnets apart in the second and third numbers, with larger last numbers first.
      ['ip', ['192.168.2.10', '10.1.0.1', '192.168.1.50', '10.0.255.255', '192.168.1.9', '192.169.0.0'],
        ['10.0.255.255', '10.1.0.1', '192.168.1.9', '192.168.1.50', '192.168.2.10', '192.169.0.0']],
      ['version', ['0.10.0', 'dev', '0.9.1', '2.0', '0.9'], ['0.9', '0.9.1', '0.10.0', '2.0', 'dev']],
      ['text', ['Zoé', 'école', '', 'Étage', 'Strip 10', 'Strip 2', 'atelier'],
        ['atelier', 'école', 'Étage', 'Strip 2', 'Strip 10', 'Zoé', '']],
      ['number', [300, 0, 60, 1000], [60, 300, 1000, 0]],
      ['online', [false, true, false, true], [true, true, false, false]],
    ]) {
      assert.deepEqual(order(kind, values, false), ascending, `${kind} ascending`);
      const filled = ascending.filter((v) => sortKey(kind, v) !== null);
      const descending = [...filled].reverse().concat(ascending.slice(filled.length));
      if (kind !== 'online') assert.deepEqual(order(kind, values, true), descending, `${kind} descending`);
    }
  });

  test('equal keys keep the list\'s order in either direction', () => {
    const values = [true, false, true, false];
    const ids = (descending) => sortedPositions(4, (i) => sortKey('online', values[i]), 'online', descending, collator);
    assert.deepEqual(ids(false), [0, 2, 1, 3]);
    assert.deepEqual(ids(true), [1, 3, 0, 2]);
  });

  // Lists with repeated and missing values, some of which then change: the
  // order brought up to date must be the order made afresh, in either
  // direction, whatever moved.
  test('a few changed keys move to where a new sort puts them', () => {
    const pools = {
      ip: ['10.0.0.9', '10.0.0.10', '9.1.1.1', '', '192.168.1.2'],
      version: ['0.9.1', '0.10.0', '2.0', '2.0.0', 'dev', ''],
      text: ['Zoé', 'école', 'Étage', '', 'Strip 2', 'Strip 10', 'zoé'],
      number: [0, 60, 300, 1000],
      online: [true, false],
    };
    let seed = 7;
    const random = (n) => {
      seed = (seed * 1103515245 + 12345) % 2147483648;
      return seed % n;
    };
    for (const [kind, pool] of Object.entries(pools)) {
      for (let round = 0; round < 40; round++) {
        const count = 1 + random(60);
        const values = Array.from({ length: count }, () => pool[random(pool.length)]);
        const keys = values.map((v) => sortKey(kind, v));
        const descending = round % 2 === 1;
        const before = orderOf(keys, kind, descending, collator);
        const moved = [];
        for (let k = random(Math.min(count, 6)) + 1; k > 0; k--) {
          const i = random(count);
          const key = sortKey(kind, pool[random(pool.length)]);
          if (!moved.includes(i)) moved.push(i);
          keys[i] = key;
        }
        assert.deepEqual(reorder(before, keys, moved, kind, descending, collator),
          orderOf(keys, kind, descending, collator), `${kind} ${values} ${moved}`);
      }
    }
  });

  test('keys that sort alike are the same place', () => {
    for (const [kind, a, b, same] of [
      ['version', '2.0', '2.0.0', true], ['version', '2.0', '2.0.1', false], ['version', '', 'dev', true],
      ['version', '', '1', false], ['text', 'Salon', 'Salon', true], ['text', 'Salon', 'salon', false],
      ['ip', '10.0.0.9', '10.0.0.9', true], ['ip', '10.0.0.9', '', false], ['number', 0, 0, true],
    ]) assert.equal(sameKey(kind, sortKey(kind, a), sortKey(kind, b), collator), same, `${kind} ${a} ${b}`);
  });

  test('addresses that are not IPv4 have no number', () => {
    assert.equal(ipNumber('10.0.0.256'), null);
    assert.equal(ipNumber('fe80::1'), null);
    for (const bad of ['x10.0.0.9', '10.0.0.9x', '10.0.0.9.1', '1.10.0.0.9']) assert.equal(ipNumber(bad), null, bad);
    assert.equal(ipNumber('255.255.255.255'), 2 ** 32 - 1);
  });

  test('a stored sort is read back only when it names a column', () => {
    assert.deepEqual(readSort('ip:desc'), { key: 'ip', descending: true });
    assert.deepEqual(readSort('name:asc'), { key: 'name', descending: false });
    for (const bad of [null, '', 'ip', 'secret:asc', 'ip:up', 'constructor:asc', 'xip:asc', 'ip:ascending']) {
      assert.equal(readSort(bad), null, bad);
    }
  });

  test('a sort written for keeping reads back as the same sort, for every column', () => {
    for (const { key } of columns) {
      for (const descending of [false, true]) {
        assert.deepEqual(readSort(writeSort({ key, descending })), { key, descending }, `${key} ${descending}`);
      }
    }
  });

  // Each header sorts the devices by what its column shows, by the kind of
  // its values: the order of three devices whose columns all disagree.
  test('each column sorts devices by its own values', () => {
    const devices = [
      { name: 'Zoé', service: 'corvalite', ip: '10.0.0.10', host: 'b.local', version: '0.10.0', leds: 60,
        mac: 'CC', product: 'Barre', online: true },
      { name: 'atelier', service: 'wled', ip: '9.1.1.1', host: 'c.local', version: '2.0', leds: 1000,
        mac: 'AA', product: 'Ruban', online: false },
      { name: 'École', service: 'corvalite', ip: '10.0.0.9', host: 'a.local', version: '0.9.1', leds: 300,
        mac: 'BB', product: 'Anneau', online: true },
    ];
    const health = [
      { signal: 35, uptime: 90, restarts: 2, problems: [{ key: 'weak-signal' }] },
      { signal: 80, uptime: 5, restarts: 0, problems: [] },
      { signal: 60, uptime: 4000, restarts: 1, problems: [{ key: 'restarting' }] },
    ];
    const t = strings.fr;
    const collator = new Intl.Collator(t.locale, { numeric: true });
    const expected = {
      online: [0, 2, 1], name: [1, 2, 0], badge: [0, 2, 1], ip: [1, 2, 0], host: [2, 0, 1], version: [2, 0, 1],
      leds: [0, 2, 1], mac: [1, 2, 0], product: [2, 0, 1], signal: [0, 2, 1], uptime: [1, 0, 2],
      restarts: [1, 2, 0], problems: [2, 0, 1], list: [1, 2, 0],
    };
    // Beside a list: changed, found, new (compare.js's statuses); found sorts first, then new, then changed.
    const statuses = [2, 1, 0];
    assert.deepEqual(columns.map((c) => c.key), Object.keys(expected));
    for (const c of columns) {
      const order = sortedPositions(devices.length,
        (i) => sortKey(c.sort, c.value(devices[i], t, health[i], listRank(statuses[i]))), c.sort, false, collator);
      assert.deepEqual(order, expected[c.key], c.key);
      assert.equal(typeof t[c.label], 'string', `${c.key}'s header`);
    }
  });
});

describe('CSV', () => {
  test('cells are quoted where needed and formulas are defused', () => {
    for (const [value, sep, cell] of [
      ['plain', ',', 'plain'], ['a,b', ',', '"a,b"'], ['a,b', ';', 'a,b'], ['a;b', ';', '"a;b"'],
      ['say "hi"', ',', '"say ""hi"""'], ['two\nlines', ',', '"two\nlines"'], ['cr\rlf', ';', '"cr\rlf"'],
      ['=1+2', ',', "'=1+2"], ['+33', ',', "'+33"], ['-1', ';', "'-1"], ['@SUM(A1)', ',', "'@SUM(A1)"],
      ['\tx', ',', "'\tx"], ['\rx', ',', "\"'\rx\""], ['=a,b', ',', "\"'=a,b\""], ['a=b', ',', 'a=b'],
      [null, ',', ''], [120, ',', '120'],
    ]) assert.equal(csvCell(value, sep), cell, JSON.stringify(value));
  });

  test('the text starts with a byte-order mark and ends every record with CR LF', () => {
    assert.equal(csvText([['a', 'b'], ['c,d', 'e']], ','), '\uFEFFa,b\r\n"c,d",e\r\n');
  });

  // Each language's separator alone makes a cell quoted, the other one does not.
  test('an export quotes a cell holding only its language\'s separator', () => {
    const d = { name: 'Salon; étage', service: 'corvalite', ip: '192.168.1.40', port: 80, host: 'salon.local',
      version: '2.1.0', leds: 300, mac: 'A4:CF:12:0B:1C:2D', product: 'Ruban, 5 m', online: true,
      lastSeen: Date.parse('2026-06-01T14:03:07Z') };
    // Without a health record, the eight health cells at the end are empty.
    for (const [t, line] of [
      [strings.fr, 'oui;"Salon; étage";Corvalite 2.0;192.168.1.40;80;salon.local;2.1.0;non;300;A4:CF:12:0B:1C:2D;' +
        'Ruban, 5 m;2026-06-01T14:03:07Z' + ';'.repeat(8)],
      [strings.en, 'yes,Salon; étage,Corvalite 2.0,192.168.1.40,80,salon.local,2.1.0,no,300,A4:CF:12:0B:1C:2D,' +
        '"Ruban, 5 m",2026-06-01T14:03:07Z' + ','.repeat(8)],
    ]) {
      const text = csvText(csvRecords([d], t, () => false), t.csvSeparator);
      assert.equal(text.split('\r\n')[1], line, t.locale);
    }
  });

  test('a device without a port or LEDs has empty cells for them', () => {
    const [, record] = csvRecords([{ name: 'Atelier', service: 'corvalite', port: 0, leds: 0, online: true }],
      strings.en, () => false);
    assert.deepEqual([record[4], record[8]], ['', '']);
  });

  test('the records of a device in each language', () => {
    const d = { name: 'WLED-Salon', service: 'wled', ip: '10.0.0.9', port: 81, host: 'wled-1', version: '0.9.1',
      leds: 60, mac: 'aa', product: 'Bar', online: false, lastSeen: Date.parse('2026-06-01T14:03:07.250Z') };
    assert.deepEqual(csvRecords([d], strings.fr, () => true), [
      ['En ligne', 'Nom', 'Type', 'IP', 'Port', 'Hôte', 'Version', 'mise à jour disponible', 'DEL', 'MAC', 'Produit',
        'Vu la dernière fois', ...strings.fr.csvHealth],
      ['non', 'Corvalite-Salon', 'Pré-2.0', '10.0.0.9', 81, 'wled-1', '0.9.1', 'oui', 60, 'aa', 'Bar',
        '2026-06-01T14:03:07Z', '', '', '', '', '', '', '', ''],
    ]);
    assert.deepEqual(csvRecords([{ ...d, online: true, leds: 0, lastSeen: 0 }], strings.en, () => false)[1],
      ['yes', 'Corvalite-Salon', 'Pre-2.0', '10.0.0.9', 81, 'wled-1', '0.9.1', 'no', '', 'aa', 'Bar', '',
        '', '', '', '', '', '', '', '']);
  });

  test('the file is named by the local day', () => {
    assert.equal(csvFileName(new Date(2026, 0, 5, 23, 59)), 'corvalite-controllers-2026-01-05.csv');
    assert.equal(isoTime(-1), '');
  });
});
