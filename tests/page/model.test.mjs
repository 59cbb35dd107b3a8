// The list's model without a grid or a browser, fed by the poller's own
// messages (node's Response stands in for the tool's reply): what it says
// by position (the search, the pre-2.0 switch, the sort, who needs
// attention, the outdated versions, the comparison with a list), kept up
// to date poll by poll, is what a model made from the last document alone
// says.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { readHealth } from '../../src/web/page/health.js';
import { createModel } from '../../src/web/page/model.js';
import { cardShape, noteShape } from '../../src/web/page/cards.js';
import { devicesPoller } from '../../src/web/page/poller.js';
import { strings } from '../../src/web/page/strings.js';

// A model and the poller that feeds it; `poll(doc)` hands it one document.
function fed() {
  const model = createModel();
  let delivered;
  const poller = devicesPoller('http://127.0.0.1/api/devices', (m) => delivered(JSON.parse(m)));
  const poll = async (doc) => {
    const realFetch = globalThis.fetch;
    globalThis.fetch = async () => new Response(JSON.stringify(doc), { headers: { ETag: '"x"' } });
    try {
      const message = await new Promise((resolve) => { delivered = resolve; poller.poll(); });
      model.applyChanges(message);
    } finally {
      globalThis.fetch = realFetch;
    }
  };
  return { model, poll };
}

// A small generator of the same numbers on every run.
function random(seed) {
  let x = seed;
  return (n) => {
    x = (x * 1103515245 + 12345) % 2147483648;
    return x % n;
  };
}

const searches = ['', 'salon', '10.0.0.1', 'aa:0', '.local', 'zzz'];

// Everything the page reads of the model, by position, the table sorted by `sortBy`.
function answers(model, entries, sortBy) {
  model.compareWith(entries);
  const all = model.shownDevices('', true);
  const out = { count: model.count() };
  for (const search of searches) {
    out['search ' + search] = [model.shownDevices(search, true), model.shownDevices(search, false),
      model.shownMissing(search)];
  }
  out.attention = model.needingAttention(all);
  out.outdated = all.map(model.outdated);
  out.shapes = all.map(model.shape);
  out.devices = all.map((i) => [model.device(i).id, model.device(i).name, model.device(i).version]);
  out.health = all.map((i) => model.health(i));
  out.sorted = model.sortShown(all, sortBy.key, sortBy.descending, strings.en);
  const compared = model.comparison();
  out.status = compared && all.map((i) => compared.status[i]);
  out.listed = all.map(model.listed);
  return out;
}

test('kept up to date poll by poll, it answers as a model made from the last document alone', async () => {
  const next = random(7);
  const names = ['Salon', 'Cuisine', 'salon 2', 'Atelier', 'WLED-Entrée'];
  const entries = [{ name: 'Salon', ip: '', mac: '', version: '2.0.0' },
    { name: '', ip: '10.0.0.3', mac: '', version: '' },
    { name: 'Absent', ip: '10.9.9.9', mac: 'ff', version: '' }];
  // Some rounds offer fewer versions, so that the newest of a kind moves.
  const versions = (round) => ['2.0.0', '2.1.0', '0.14.1', 'x'].slice(0, 1 + (round % 4));
  const device = (n, round) => ({
    id: 'd' + n, instance: 'd' + n + '._corvalite._tcp.local', name: names[next(names.length)],
    service: next(3) === 0 ? 'wled' : 'corvalite', host: next(2) ? 'h' + n + '.local' : '', ip: '10.0.0.' + next(6),
    port: 80, version: versions(round)[next(1 + (round % 4))], mac: 'aa:0' + next(4), leds: 30, product: '',
    online: next(4) !== 0, lastSeen: 1,
  });
  const kept = fed();
  let health = readHealth(null);
  let devices = [];
  for (let round = 0; round < 40; round++) {
    if (round % 2 === 0) {
      // Devices come, go and move.
      devices = [];
      for (let n = 0; n < 12; n++) if (next(3) !== 0) devices.push(device(n, round));
      if (next(5) === 0) devices.splice(next(devices.length + 1), 0, null);
    } else {
      // The same devices in the same places, a few of them changed.
      devices = devices.map((d) => (d && next(3) === 0 ? { ...device(Number(d.id.slice(1)), round) } : d));
    }
    const doc = { devices, scanning: false, lastScan: round, interfaces: null };
    if (next(3) === 0) {
      const ids = devices.filter((d) => d && next(3) === 0).map((d) => d.id);
      health = readHealth({ problems: [{ key: 'weak-signal', ids, devices: [] }] });
      kept.model.setHealth(health);
    }
    const list = round % 10 < 5 ? entries : null;
    // One sort for two rounds: the second moves only the devices that changed.
    const sortBy = { key: ['name', 'ip', 'version', 'problems'][(round >> 1) % 4], descending: (round >> 3) % 2 === 1 };
    await kept.poll(doc);
    const fresh = fed();
    fresh.model.setHealth(health);
    await fresh.poll(doc);
    assert.deepEqual(answers(kept.model, list, sortBy), answers(fresh.model, list, sortBy), 'round ' + round);
  }
});

test('what is shown: the search\'s fields, the switch, the entries not found after the devices', async () => {
  const d = (id, fields) => ({ id, instance: id + '.local', name: id, service: 'corvalite', host: '', ip: '', port: 80,
    version: '', mac: '', leds: 0, product: 'Lampe', online: true, lastSeen: 1, ...fields });
  const { model, poll } = fed();
  await poll({ devices: [d('a', { name: 'Salon', host: 'salon.local' }), 5, d('b', { service: 'wled', ip: '10.0.0.7' }),
    d('c', { mac: 'AA:BB', version: '2.0.0' }), d('e', { version: '2.1.0' })], scanning: false, lastScan: 1 });
  // An entry that is not an object holds its position but is never shown.
  assert.equal(model.count(), 5);
  for (const [search, legacy, shown] of [
    ['', true, [0, 2, 3, 4]], ['', false, [0, 3, 4]], ['salon', true, [0]], ['salon.local', true, [0]],
    ['10.0.0.7', true, [2]], ['10.0.0.7', false, []], ['aa:bb', true, [3]], ['c.local', true, [3]],
    ['lampe', true, []],
  ]) {
    assert.deepEqual(model.shownDevices(search, legacy), shown, search + ' ' + legacy);
  }
  assert.deepEqual([3, 4].map(model.outdated), [true, false]);
  for (const i of [0, 2, 3, 4]) assert.equal(model.shape(i), cardShape(model.device(i)), String(i));
  model.setHealth(readHealth({ problems: [{ key: 'low-memory', ids: ['c'] }] }));
  assert.deepEqual(model.needingAttention([0, 2, 3, 4]), [3]);
  assert.equal(model.shape(3) & noteShape, noteShape);
  assert.equal(model.shape(4) & noteShape, 0);
  model.compareWith([{ name: 'Salon', ip: '', mac: '', version: '' }, { name: 'Garage', ip: '10.0.0.8', mac: '',
    version: '1.0' }]);
  assert.deepEqual(model.shownMissing(''), [5]);
  assert.deepEqual(model.shownMissing('garage'), [5]);
  assert.deepEqual(model.shownMissing('salon'), []);
  assert.equal(model.device(5).name, 'Garage');
  assert.equal(model.health(5), null);
  assert.equal(model.outdated(5), false);
  assert.notEqual(model.key(5), model.key(0));
  model.compareWith(null);
  assert.deepEqual(model.shownMissing(''), []);
  assert.equal(model.comparison(), null);
});
