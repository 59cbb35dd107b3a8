// The poller's change list from one poll to the next, without a browser:
// node's own Response stands in for the tool's reply. The page redraws
// only what a message names, so a device that changed and is not named
// keeps showing its old values, and a list reordered without new keys
// keeps its old order.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { deviceOf } from '../../src/web/page/fields.js';
import { devicesPoller } from '../../src/web/page/poller.js';

const device = (id, fields = {}) => ({
  id, instance: id, name: id.toUpperCase(), service: 'corvalite', host: `${id}.local`, ip: '192.168.1.40', port: 80,
  version: '2.1.0', mac: 'aa', leds: 30, product: '', online: true, lastSeen: 1, ...fields,
});

// Polls once for each reply (a document, 304 or a failed fetch) and
// gives what each poll handed over, with each changed device as
// [position, name, version].
async function messagesFor(replies) {
  const realFetch = globalThis.fetch;
  const queue = [...replies];
  globalThis.fetch = async () => {
    const reply = queue.shift();
    if (reply === 'network down') throw new TypeError('fetch failed');
    if (reply === 304) return new Response(null, { status: 304 });
    return new Response(JSON.stringify(reply), { headers: { ETag: '"x"' } });
  };
  try {
    const out = [];
    let delivered;
    const poller = devicesPoller('http://127.0.0.1/api/devices', (m) => delivered(JSON.parse(m)));
    for (let k = 0; k < replies.length; k++) {
      const message = await new Promise((resolve) => { delivered = resolve; poller.poll(); });
      if (message.changed) {
        message.changed = message.changed.map(({ at, values }) => [at, deviceOf(values).name, deviceOf(values).version]);
      }
      out.push(message);
    }
    return out;
  } finally {
    globalThis.fetch = realFetch;
  }
}

const doc = (devices) => ({ devices, scanning: false, lastScan: 5, interfaces: null });
const keysAndChanged = (m) => [m.keys, m.changed];

test('each poll names exactly the devices that are new or changed, and new keys only when the list moved', async () => {
  const a = device('a');
  const b = device('b');
  const c = device('c');
  const steps = [
    [doc([a, b]), [0, 1], [[0, 'A', '2.1.0'], [1, 'B', '2.1.0']]],
    [doc([a, b]), null, []],                                           // nothing changed
    [doc([a, { ...b, version: '2.2.0' }]), null, [[1, 'B', '2.2.0']]], // one field of one device
    [doc([{ ...b, version: '2.2.0' }, a]), [1, 0], []],                // the same devices, reordered
    [doc([{ ...b, version: '2.2.0' }, a, c]), [1, 0, 2], [[2, 'C', '2.1.0']]],  // one more at the end
    [doc([{ ...b, version: '2.2.0' }, c]), [1, 2], []],                // one gone
  ];
  const messages = await messagesFor(steps.map(([d]) => d));
  assert.deepEqual(messages.map(keysAndChanged), steps.map(([, keys, changed]) => [keys, changed]));
  assert.deepEqual([messages[0].scanning, messages[0].lastScan], [false, 5]);
});

test('a repeated id is another device, and entries that are not objects have no key', async () => {
  const first = device('a');
  const again = device('a', { name: 'Twin', version: '2.0.0' });
  const messages = await messagesFor([doc([first, again, null, 7]), doc([first, again, null, 7]),
    doc([first, { ...again, version: '2.0.1' }, null, 7])]);
  assert.deepEqual(messages.map(keysAndChanged), [
    [[0, 1, null, null], [[0, 'A', '2.1.0'], [1, 'Twin', '2.0.0']]],
    [null, []],
    [null, [[1, 'Twin', '2.0.1']]],
  ]);
});

test('304 is the same document, a failed fetch or a reply that is no document says failed', async () => {
  const messages = await messagesFor([doc([device('a')]), 304, 'network down', [1, 2], doc([device('a')])]);
  assert.deepEqual(messages.slice(1, 4), [{ same: true }, { failed: true }, { failed: true }]);
  // What failed changed nothing: the document after it is the same as before.
  assert.deepEqual(keysAndChanged(messages[4]), [null, []]);
});
