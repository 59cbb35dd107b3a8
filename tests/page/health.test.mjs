// The health document's pure parts: how it is read (leniently), each
// device's problems in words in both languages, the table's cells and
// sort keys, the export's cells, and when the page reads it.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { csvRecords, csvText } from '../../src/web/page/csv.js';
import { columnByKey, sortedPositions, sortKey } from '../../src/web/page/columns.js';
import { fieldValues } from '../../src/web/page/fields.js';
import {
  durationText, healthCells, packHealth, problemLine, problemNames, problemRank, readHealth, signalText, unpackHealth,
} from '../../src/web/page/health.js';
import { healthPoller } from '../../src/web/page/healthpoll.js';
import { changedDevice } from '../../src/web/page/messages.js';
import { createModel } from '../../src/web/page/model.js';
import { strings } from '../../src/web/page/strings.js';

const restartAt = Date.UTC(2026, 5, 1, 18, 2);
process.env.TZ = 'America/Toronto';

const site = () => ({
  devices: [
    { id: 'a', signal: 32, rssi: -82, channel: 6, bssid: 'AA:BB', uptime: 95, heap: 60000, restarts: 3,
      lastRestart: restartAt, dropouts: 0, firstSeen: 1, checkedAt: 2 },
    { id: 'b', signal: 78, rssi: -56, channel: 11, bssid: null, uptime: 273600, heap: 8000, restarts: 0,
      lastRestart: null, dropouts: 2, firstSeen: 1, checkedAt: 2 },
    { id: 'c', signal: null, rssi: null, channel: null, bssid: null, uptime: null, heap: null, restarts: 0,
      lastRestart: null, dropouts: 0, firstSeen: 1, checkedAt: null },
  ],
  problems: [
    { key: 'restarting', ids: ['a'], devices: [{ id: 'a', count: 3, last: restartAt }] },
    { key: 'dropping', ids: ['b'], devices: [{ id: 'b', count: 2 }] },
    { key: 'weak-signal', ids: ['a'], devices: [{ id: 'a', signal: 32, rssi: -82, channel: 6 }] },
    { key: 'low-memory', ids: ['b'], devices: [{ id: 'b', bytes: 8000 }] },
    { key: 'duplicate-name', ids: ['a', 'd', 'e'], name: 'Cuisine' },
    { key: 'shared-address', ids: ['b', 'c'], ip: '10.0.0.5' },
  ],
});

describe('the health document', () => {
  test('gives every device its values and its problems, most serious first', () => {
    const health = readHealth(site());
    assert.deepEqual([...health.attention].sort(), ['a', 'b', 'c', 'd', 'e']);
    assert.deepEqual(health.byId.get('a').problems.map((p) => p.key), ['restarting', 'weak-signal', 'duplicate-name']);
    assert.deepEqual(health.byId.get('b').problems.map((p) => p.key), ['dropping', 'low-memory', 'shared-address']);
    // Named only by a problem: no values, but the problem.
    assert.deepEqual({ ...health.byId.get('d'), problems: null }, { signal: null, rssi: null, channel: null,
      bssid: null, uptime: null, heap: null, restarts: null, lastRestart: null, dropouts: null, problems: null });
    assert.deepEqual(health.byId.get('d').problems, [{ key: 'duplicate-name', others: 2, partners: ['a', 'e'] }]);
  });

  test('is read leniently: what is not as the tool writes it is unknown, and never a fault', () => {
    for (const doc of [null, [], 'x', 42, {}, { devices: 'x', problems: {} }, { devices: [null, 5, [], { id: 7 }] }]) {
      const health = readHealth(doc);
      assert.equal(health.byId.size, 0, JSON.stringify(doc));
      assert.equal(health.attention.size, 0, JSON.stringify(doc));
    }
    const health = readHealth({
      devices: [{ id: 'a', signal: 101, rssi: '-80', channel: -1, bssid: 5, uptime: 1.5, heap: -3, restarts: 'x' },
        { id: 'b', signal: 0, rssi: 0, channel: 0, uptime: 0, heap: 0, restarts: 0 }],
      problems: [null, { key: 'unheard-of', ids: ['a'] }, { key: 'restarting' }, { key: 'low-memory', ids: 'a' },
        { key: 'weak-signal', ids: [5, 'b', 'b'], devices: 'x' }],
    });
    const { problems: none, ...a } = health.byId.get('a');
    assert.deepEqual(a, { signal: null, rssi: null, channel: null, bssid: null, uptime: null, heap: null,
      restarts: null, lastRestart: null, dropouts: null });
    assert.deepEqual(none, []);
    const b = health.byId.get('b');
    assert.deepEqual([b.signal, b.rssi, b.channel, b.uptime, b.heap, b.restarts], [0, 0, 0, 0, 0, 0]);
    // A problem without its devices' parameters takes them from the device's values.
    assert.deepEqual(b.problems, [{ key: 'weak-signal', signal: 0, rssi: 0, channel: 0 }]);
    assert.deepEqual([...health.attention], ['b']);
  });
});

describe('the read that the worker hands to the page', () => {
  // As postMessage hands it over: a structured clone, the columns' buffers moved.
  const handedOver = (health) => {
    const { packed, buffers } = packHealth(health);
    return unpackHealth(structuredClone(packed, { transfer: buffers }));
  };

  test('is the read itself: every value, null, problem and device that needs attention', () => {
    for (const doc of [site(), null, { devices: [] },
      { devices: [{ id: 'z', signal: 0, rssi: -0, channel: 0, bssid: '', uptime: 2 ** 40, heap: 0, restarts: 0,
        lastRestart: 8.64e15, dropouts: 0 }, { id: '' }, { id: 'z' }],
      problems: [{ key: 'dropping', ids: ['', 'y'] }, { key: 'restarting', ids: ['z'], devices: [{ id: 'z' }] }] },
    ]) {
      const read = readHealth(doc);
      assert.deepStrictEqual(handedOver(read), read, JSON.stringify(doc));
    }
  });

  test('moves its number columns rather than copying them', () => {
    const { packed, buffers } = packHealth(readHealth(site()));
    structuredClone(packed, { transfer: buffers });
    for (const [name, column] of Object.entries(packed.values)) {
      if (!Array.isArray(column)) assert.equal(column.length, 0, name);
    }
    assert.ok(Array.isArray(packed.values.bssid));
  });
});

describe('the words', () => {
  const health = readHealth(site());
  const line = (id, lang) => problemLine(health.byId.get(id), strings[lang]);

  test('a device\'s problems in one line, in both languages', () => {
    for (const [id, fr, en] of [
      ['a', 'Redémarré 3 fois, dernière à 14 h 02 · Wi-Fi faible : 32 % (-82 dBm), canal 6 · ' +
        'Nom partagé avec 2 autres contrôleurs',
      'Restarted 3 times, last at 2:02 p.m. · Weak Wi-Fi: 32 % (-82 dBm), channel 6 · ' +
        'Name shared with 2 other controllers'],
      ['b', 'Sorti du réseau et revenu 2 fois · Mémoire faible : 8\u00a0000 octets libres · ' +
        'IP partagée avec 1 autre appareil',
      'Went offline and came back 2 times · Low memory: 8,000 bytes free · IP shared with 1 other device'],
      ['c', 'IP partagée avec 1 autre appareil', 'IP shared with 1 other device'],
    ]) {
      assert.equal(line(id, 'fr'), fr, id);
      assert.equal(line(id, 'en'), en, id);
    }
  });

  test('a shared name names the others by IP, a shared IP by name, in the line and in the table', () => {
    const at = (ip, name = 'Loge') => ({ id: ip + '.address', ip, name });
    const devices = new Map([at('10.77.0.19'), at('10.77.0.20'), at('10.77.0.21'), at('10.77.0.22'),
      { id: 'b', ip: '10.0.0.5', name: 'WLED-Loge B' }, { id: 'c', ip: '10.0.0.5', name: '' }].map((d) => [d.id, d]));
    const partner = (id) => devices.get(id) || null;
    const ids = (n) => ['10.77.0.19', '10.77.0.20', '10.77.0.21', '10.77.0.22'].slice(0, n).map((ip) => ip + '.address');
    // [case, the problem, the device it is read for, French line, English line, table cell (en)]
    const cases = [
      ['one other', { key: 'duplicate-name', ids: ['x', ...ids(1)], name: 'Loge' }, 'x',
        'Nom partagé avec 10.77.0.19', 'Name shared with 10.77.0.19', 'Same name (10.77.0.19)'],
      ['three others', { key: 'duplicate-name', ids: ['x', ...ids(3)], name: 'Loge' }, 'x',
        'Nom partagé avec 10.77.0.19, 10.77.0.20 et 10.77.0.21', 'Name shared with 10.77.0.19, 10.77.0.20 and 10.77.0.21',
        'Same name (10.77.0.19, 10.77.0.20 +1)'],
      ['four others', { key: 'duplicate-name', ids: ['x', ...ids(4)], name: 'Loge' }, 'x',
        'Nom partagé avec 10.77.0.19, 10.77.0.20 et 2 autres', 'Name shared with 10.77.0.19, 10.77.0.20 and 2 others',
        'Same name (10.77.0.19, 10.77.0.20 +2)'],
      ['a shared IP, by the shown name', { key: 'shared-address', ids: ['b', 'x'], ip: '10.0.0.5' }, 'x',
        'IP partagée avec Corvalite-Loge B', 'IP shared with Corvalite-Loge B', 'Same IP (Corvalite-Loge B)'],
      ['a partner without a name, by its IP', { key: 'shared-address', ids: ['c', 'x'], ip: '10.0.0.5' }, 'x',
        'IP partagée avec 10.0.0.5', 'IP shared with 10.0.0.5', 'Same IP (10.0.0.5)'],
      ['one of two others held', { key: 'shared-address', ids: ['b', 'gone', 'x'], ip: '10.0.0.5' }, 'x',
        'IP partagée avec Corvalite-Loge B et 1 autre', 'IP shared with Corvalite-Loge B and 1 other',
        'Same IP (Corvalite-Loge B +1)'],
      ['none held: counted', { key: 'shared-address', ids: ['gone', 'x'], ip: '10.0.0.5' }, 'x',
        'IP partagée avec 1 autre appareil', 'IP shared with 1 other device', 'Same IP'],
    ];
    for (const [name, problem, id, fr, en, cell] of cases) {
      const record = readHealth({ problems: [problem] }).byId.get(id);
      assert.equal(problemLine(record, strings.fr, partner), fr, name);
      assert.equal(problemLine(record, strings.en, partner), en, name);
      assert.equal(problemNames(record, strings.en, partner), cell, name);
      assert.equal(problemNames(record, strings.en), cell.replace(/ \(.*\)$/, ''), name + ': the export');
    }
  });

  test('parameters the tool does not know are left out of the words', () => {
    const one = readHealth({ problems: [
      { key: 'restarting', ids: ['x'], devices: [{ id: 'x', count: 1, last: null }] },
      { key: 'weak-signal', ids: ['x'], devices: [{ id: 'x', signal: 20, rssi: null, channel: null }] },
      { key: 'low-memory', ids: ['x'], devices: [{ id: 'x', bytes: null }] },
    ] }).byId.get('x');
    assert.equal(problemLine(one, strings.en), 'Restarted once · Weak Wi-Fi: 20 % · Low memory');
    assert.equal(problemLine(one, strings.fr), 'Redémarré une fois · Wi-Fi faible : 20 % · Mémoire faible');
    // Counts that neither the problem nor the device's entry gives are unknown, never made up.
    const uncounted = readHealth({ devices: [{ id: 'y' }], problems: [
      { key: 'restarting', ids: ['y'], devices: [{ id: 'y', last: restartAt }] },
      { key: 'dropping', ids: ['y'] },
    ] }).byId.get('y');
    assert.deepEqual(uncounted.problems, [{ key: 'restarting', count: null, last: restartAt },
      { key: 'dropping', count: null }]);
    assert.equal(problemLine(uncounted, strings.en), 'Restarted, last at 2:02 p.m. · Went offline and came back');
    assert.equal(problemLine(uncounted, strings.fr), 'Redémarré, dernière à 14 h 02 · Sorti du réseau et revenu');
  });

  test('no problems, no line; the short names for the table and the export', () => {
    assert.equal(problemLine(null, strings.en), '');
    assert.equal(problemLine(readHealth({ devices: [{ id: 'q' }] }).byId.get('q'), strings.en), '');
    assert.equal(problemNames(health.byId.get('a'), strings.en), 'Restarting · Weak Wi-Fi · Same name');
    assert.equal(problemNames(health.byId.get('b'), strings.fr), 'Décroche · Mémoire faible · Même IP');
  });
});

describe('the table', () => {
  const health = readHealth(site());

  test('signal with its channel, and uptime in its two largest units', () => {
    assert.equal(signalText(health.byId.get('a'), strings.fr), '32 % · canal 6');
    assert.equal(signalText(health.byId.get('b'), strings.en), '78 % · ch 11');
    assert.equal(signalText(health.byId.get('c'), strings.en), '');
    assert.equal(signalText(readHealth({ devices: [{ id: 'z', signal: 50 }] }).byId.get('z'), strings.en), '50 %');
    for (const [seconds, fr, en] of [
      [0, '0 s', '0 s'], [45, '45 s', '45 s'], [95, '1 min 35 s', '1 min 35 s'], [3600, '1 h', '1 h'],
      [7500, '2 h 5 min', '2 h 5 min'], [273600, '3 j 4 h', '3 d 4 h'], [86400 * 40 + 59, '40 j', '40 d'],
      [null, '', ''],
    ]) {
      assert.equal(durationText(seconds, strings.fr), fr, String(seconds));
      assert.equal(durationText(seconds, strings.en), en, String(seconds));
    }
  });

  test('the health columns sort by their numbers, the problems most serious first, unknown last', () => {
    const collator = new Intl.Collator('en-CA', { numeric: true });
    const records = [health.byId.get('a'), health.byId.get('b'), health.byId.get('c'), null,
      readHealth({ problems: [{ key: 'duplicate-name', ids: ['n'] }] }).byId.get('n')];
    const order = (key, descending) => {
      const column = columnByKey.get(key);
      return sortedPositions(records.length, (i) => sortKey(column.sort, column.value({}, strings.en, records[i])),
        column.sort, descending, collator);
    };
    assert.deepEqual(order('signal', false), [0, 1, 2, 3, 4]);
    assert.deepEqual(order('signal', true), [1, 0, 2, 3, 4]);
    assert.deepEqual(order('uptime', false), [0, 1, 2, 3, 4]);
    assert.deepEqual(order('uptime', true), [1, 0, 2, 3, 4]);
    // 0 restarts is a count, before the devices with no health at all.
    assert.deepEqual(order('restarts', false), [1, 2, 0, 3, 4]);
    assert.deepEqual(order('restarts', true), [0, 1, 2, 3, 4]);
    // a: restarting first; b: dropping; c and the last: a shared IP / name only.
    assert.deepEqual(order('problems', false), [0, 1, 4, 2, 3]);
    assert.ok(problemRank(health.byId.get('a')) < problemRank(records[4]));
    assert.equal(problemRank(null), null);
  });

  test('a list kept sorted takes each new health document in the order a fresh sort gives', () => {
    const n = 60;
    const devices = Array.from({ length: n }, (_, i) => ({ id: 'd' + i, name: 'Salon ' + (i % 7), online: true }));
    // Round r: uptimes move, a few problems come and go, some devices have no health.
    const healthDoc = (r) => ({
      devices: devices.filter((d, i) => (i + r) % 9 !== 0).map((d, i) => ({
        id: d.id, signal: (i * 13 + r * 5) % 100, uptime: i % 4 === 0 ? 100 : 100 + i * r, restarts: (i + r) % 3,
      })),
      problems: [
        { key: 'restarting', ids: devices.filter((d, i) => (i + r) % 11 === 0).map((d) => d.id) },
        { key: 'weak-signal', ids: devices.filter((d, i) => i % 5 === r % 5).map((d) => d.id) },
        { key: 'duplicate-name', ids: devices.filter((d, i) => i % 7 === 2).map((d) => d.id), name: 'Salon 2' },
      ],
    });
    const listWith = () => {
      const list = createModel();
      list.applyChanges({ keys: devices.map((d, i) => i),
        changed: devices.map((d, i) => changedDevice(i, fieldValues(d), 0)) });
      return list;
    };
    const all = devices.map((d, i) => i);
    const renamed = { keys: null, changed: [changedDevice(5, fieldValues({ ...devices[5], name: 'Atelier' }), 0)] };
    for (const key of ['problems', 'uptime', 'restarts', 'signal', 'name']) {
      for (const descending of [false, true]) {
        const kept = listWith();
        for (let r = 0; r < 4; r++) {
          const read = readHealth(healthDoc(r));
          kept.setHealth(read);
          // A poll between two reads renames one device.
          if (r === 2) kept.applyChanges(renamed);
          const fresh = listWith();
          fresh.setHealth(read);
          if (r >= 2) fresh.applyChanges(renamed);
          assert.deepEqual(kept.sortShown(all, key, descending, strings.en),
            fresh.sortShown(all, key, descending, strings.en), `${key} ${descending} round ${r}`);
        }
      }
    }
  });
});

describe('the export', () => {
  test('the health cells go at the end, numbers as numbers, in the page\'s language', () => {
    const health = readHealth(site());
    const d = { id: 'a', name: 'Salon', service: 'corvalite', ip: '10.0.0.9', port: 80, online: true };
    const records = csvRecords([d, { ...d, id: 'zz' }], strings.fr, () => false, (x) => health.byId.get(x.id) || null);
    assert.deepEqual(records[0].slice(12), ['Signal (%)', 'RSSI (dBm)', 'Canal', "Point d'accès", 'Allumé depuis (s)',
      'Redémarrages', 'Décrochages', 'Problèmes']);
    assert.deepEqual(records[1].slice(12), [32, -82, 6, 'AA:BB', 95, 3, 0, 'Redémarre · Wi-Fi faible · Même nom']);
    assert.deepEqual(records[2].slice(12), ['', '', '', '', '', '', '', '']);
    // A negative number is no formula; a text that starts like one still is.
    const text = csvText(records, ';');
    assert.ok(text.includes(';32;-82;6;AA:BB;95;3;0;'), text);
    assert.deepEqual(healthCells(readHealth({ devices: [{ id: 'q', bssid: '=cmd' }] }).byId.get('q'), strings.en)[3],
      '=cmd');
    assert.ok(csvText([['=cmd', -1]], ',').endsWith("'=cmd,-1\r\n"));
  });
});

describe('when the page reads the health document', () => {
  // A fake fetch: each request waits until the test answers it.
  function rig() {
    const requests = [];
    const env = {
      fetch: (address, init) => new Promise((resolve, reject) => {
        requests.push({ tag: init.headers['If-None-Match'] ?? null, resolve, reject });
      }),
    };
    const delivered = [];
    const poller = healthPoller('/api/health', (doc) => delivered.push(doc), env);
    const settled = async () => { for (let k = 0; k < 5; k++) await Promise.resolve(); };
    const answer = async (i, status, doc, tag, json = async () => doc) => {
      requests[i].resolve({ status, headers: { get: () => tag ?? null }, json });
      await settled();
    };
    return { requests, delivered, poller, answer, settled };
  }

  test('at load; after lastScan moves, at each poll with the ETag until the new document comes', async () => {
    const { requests, delivered, poller, answer } = rig();
    poller.read();
    await answer(0, 200, { devices: [] }, '"1"');
    assert.equal(delivered.length, 1);
    // The first document's lastScan only sets where the page stands; polls of one cycle read nothing.
    for (let k = 0; k < 3; k++) poller.polled(100);
    assert.equal(requests.length, 1);
    // A cycle has ended: while its info pass runs, the tool answers 304.
    poller.polled(200);
    assert.equal(requests.length, 2);
    assert.equal(requests[1].tag, '"1"');
    await answer(1, 304, null);
    poller.polled(200);
    assert.equal(requests.length, 3, 'asked again at the next poll');
    await answer(2, 304, null);
    assert.equal(delivered.length, 1, 'a 304 keeps what is shown');
    poller.polled(200);
    await answer(3, 200, { devices: [], problems: [] }, '"2"');
    assert.equal(delivered.length, 2);
    // The pass's document has come: nothing more until the next cycle.
    for (let k = 0; k < 3; k++) poller.polled(200);
    assert.equal(requests.length, 4);
    poller.polled(300);
    assert.equal(requests.length, 5);
    assert.equal(requests[4].tag, '"2"');
  });

  test('one read at a time; a failed read keeps what is shown and the tag, and the next poll asks again',
    async () => {
      const { requests, delivered, poller, answer, settled } = rig();
      poller.read();
      poller.read();
      assert.equal(requests.length, 1, 'the second waits for the first');
      await answer(0, 200, { devices: [] }, '"1"');
      assert.equal(requests.length, 2, 'then goes');
      await answer(1, 304, null);
      poller.polled(1);
      poller.polled(2);
      poller.polled(2);
      assert.equal(requests.length, 3, 'polls while a read runs add none');
      requests[2].reject(new Error('down'));
      await settled();
      assert.equal(requests.length, 3);
      poller.polled(2);
      assert.equal(requests.length, 4);
      await answer(3, 200, ['not', 'a', 'document'], '"2"');
      poller.polled(2);
      assert.equal(requests[4].tag, '"1"');
      await answer(4, 500, null);
      assert.equal(delivered.length, 1);
      poller.polled(2);
      await answer(5, 200, { devices: [] }, '"3"');
      assert.equal(delivered.length, 2);
    });

  test('a body cut short leaves the tag as it was, so the next read gets the whole document', async () => {
    const { requests, delivered, poller, answer } = rig();
    poller.read();
    await answer(0, 200, { devices: [] }, '"1"');
    poller.polled(1);
    poller.polled(2);
    await answer(1, 200, null, '"2"', async () => { throw new SyntaxError('Unexpected end of JSON input'); });
    assert.equal(delivered.length, 1);
    poller.polled(2);
    assert.equal(requests[2].tag, '"1"', 'the tag of the document shown, not of the body lost');
    await answer(2, 200, { devices: [{ id: 'a' }] }, '"2"');
    assert.deepEqual(delivered[1], { devices: [{ id: 'a' }] });
  });
});
