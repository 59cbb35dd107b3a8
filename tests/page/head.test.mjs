// The head reader of a large first document, and the poller that hands the
// head over while the rest is still coming, without a browser: node's own
// fetch types stand in for the tool's reply.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { cardFields } from '../../src/web/page/fields.js';
import { devicesPoller, headCount, headReader } from '../../src/web/page/poller.js';

// Names holding what would end a device early for a reader that lost track
// of strings and escapes.
const tricky = (i) => `d${i} " }]{[ \\" é \\`;
const device = (i) => ({
  id: `d${i}._corvalite._tcp.local`, name: tricky(i), instance: `d${i}`, service: 'corvalite', host: `d${i}.local`,
  ip: `10.0.${i >> 8}.${i & 255}`, port: 80, version: '2.1.0', mac: 'aa:bb:cc:dd:ee:ff', leds: 30, online: true,
  extra: { nested: [1, { deeper: '}' }] },
});
const documentOf = (n) => ({ devices: Array.from({ length: n }, (_, i) => device(i)), scanning: false, lastScan: 1 });

// Feeds `text` to a reader in pieces of `size` characters; what it returned
// last, and after which piece.
function feed(reader, text, size) {
  let result = null;
  let pieces = 0;
  for (let at = 0; at < text.length && result === null; at += size) {
    result = reader(text.slice(at, at + size));
    pieces++;
  }
  return { result, pieces };
}

test('the head holds the first devices whole, however the document is cut', () => {
  const doc = documentOf(6);
  const text = JSON.stringify(doc);
  for (const size of [1, 2, 3, 7, 12, 13, 64, text.length]) {
    const { result } = feed(headReader(4), text, size);
    assert.equal(typeof result, 'string', `pieces of ${size}`);
    assert.deepEqual(JSON.parse(result), { devices: doc.devices.slice(0, 4) }, `pieces of ${size}`);
  }
});

test('the head is handed over as soon as its last device has come', () => {
  const text = JSON.stringify(documentOf(6));
  const endOfSecond = text.indexOf(',{"id":"d2.');
  const reader = headReader(2);
  assert.equal(reader(text.slice(0, endOfSecond - 1)), null);
  assert.equal(typeof reader(text.slice(endOfSecond - 1, endOfSecond)), 'string');
});

test('a document unlike the tool\'s, or with fewer devices, has no head', () => {
  const cases = [
    ['another first key', JSON.stringify({ scanning: false, devices: [device(0), device(1)] })],
    ['fewer devices than wanted', JSON.stringify(documentOf(3))],
    ['no devices', JSON.stringify(documentOf(0))],
  ];
  for (const [what, text] of cases) {
    assert.equal(feed(headReader(4), text, 5).result, false, what);
  }
  // Too short yet to tell.
  assert.equal(headReader(4)('{"devi'), null);
});

// A reply whose body comes in the given byte pieces, each after the one
// before has been read.
function streamedReply(bytes, cuts) {
  const pieces = [];
  let from = 0;
  for (const cut of [...cuts, bytes.length]) {
    pieces.push(bytes.subarray(from, cut));
    from = cut;
  }
  const body = new ReadableStream({
    pull(controller) {
      if (pieces.length) controller.enqueue(pieces.shift());
      else controller.close();
    },
  });
  return new Response(body, { headers: { 'Content-Length': String(bytes.length), ETag: '"1"' } });
}

test('a large first document: the head, then the whole, with an é cut between pieces', async () => {
  const n = headCount + 600;
  const doc = documentOf(n);
  const bytes = Buffer.from(JSON.stringify(doc));
  assert.ok(bytes.length > 128 * 1024, 'large enough to be read in pieces');
  // Cuts inside the two bytes of an é: in the first device, in the head's
  // last one, and past the head.
  const cutIn = (i) => bytes.indexOf('é', bytes.indexOf(`"d${i} `)) + 1;
  const cuts = [cutIn(0), cutIn(headCount - 1), cutIn(headCount + 100)];
  const realFetch = globalThis.fetch;
  globalThis.fetch = async () => streamedReply(bytes, cuts);
  try {
    const messages = [];
    const done = new Promise((resolve) => {
      const poller = devicesPoller('http://127.0.0.1/api/devices', (m) => {
        messages.push(JSON.parse(m));
        if (!messages.at(-1).partial) resolve();
      });
      poller.poll();
    });
    await done;
    assert.equal(messages.length, 2);
    const [head, whole] = messages;
    const name = cardFields.findIndex((f) => f.name === 'name');
    assert.equal(head.partial, true);
    assert.equal(head.keys.length, headCount);
    assert.deepEqual(head.changed.map(({ at, values }) => [at, values[name]]),
      doc.devices.slice(0, headCount).map((d, i) => [i, d.name]));
    // The whole says only what the head did not.
    assert.equal(whole.keys.length, n);
    assert.deepEqual(whole.changed.map(({ at, values }) => [at, values[name]]),
      doc.devices.slice(headCount).map((d, i) => [headCount + i, d.name]));
  } finally {
    globalThis.fetch = realFetch;
  }
});
