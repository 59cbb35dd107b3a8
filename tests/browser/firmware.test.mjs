// "update available" while the page stays open: each poll's versions decide
// the tags, in both views, for the devices that changed and for those that
// did not; versions compare by their numbers (2.0 is 2.0.0 and older than
// 2.0.1).
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { scanTime } from './fixtures.mjs';
import { nextPoll, startHarness } from './harness.mjs';
import { device } from './server.mjs';

let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

const names = ['Salon', 'Chambre', 'Bureau'];

// Three current controllers with these versions, and a pre-2.0 one that is
// never older than the newest of its own kind.
function firmwareDocument(versions) {
  return {
    devices: [
      ...names.map((name, i) => device({ id: name.toLowerCase(), name, ip: `192.168.1.${40 + i}`, version: versions[i] })),
      device({ id: 'terrasse', name: 'Terrasse', service: 'wled', ip: '192.168.1.50', version: '0.14.4' }),
    ],
    interfaces: ['Ethernet (192.168.1.10)'],
    lastScan: scanTime,
    scanning: false,
  };
}

// The names of the tagged devices, as the view shows them.
const tagged = {
  cards: (page) => page.$$eval('#grid .card', (all) => all.filter((c) => c.querySelector('dd.outdated'))
    .map((c) => c.querySelector('.name').textContent)),
  table: (page) => page.$$eval('#table tbody tr:not(.spacer)', (all) => all.filter((r) => r.querySelector('.tag'))
    .map((r) => r.querySelector('.c-name').textContent)),
};

// Versions of Salon, Chambre and Bureau poll after poll, and who is tagged.
const steps = [
  [['2.0', '2.0', '2.0.0'], []],
  [['2.0.1', '2.0', '2.0.0'], ['Bureau', 'Chambre']],  // Salon updated: the others are behind it
  [['2.0.1', '2.0.1', '2.0.1'], []],                   // all updated
  [['2.0', '2.0.1', '2.0.1'], ['Salon']],              // Salon downgraded
  [['2.0', '2.0', '2.0'], []],                         // the newest goes back down
];

describe('firmware followed while the page stays open', () => {
  for (const view of ['cards', 'table']) {
    test(`the update tags follow each poll's versions (${view})`, async () => {
      h.server.document = firmwareDocument(steps[0][0]);
      const { page, clean } = await h.open({ document: h.server.document, clock: true,
        init: [{ content: `localStorage.setItem('view', '${view}');` }] });
      for (const [k, [versions, expected]] of steps.entries()) {
        if (k > 0) {
          h.server.document = firmwareDocument(versions);
          await nextPoll(page);
        }
        assert.deepEqual((await tagged[view](page)).sort(), expected, `${versions}`);
      }
      await clean();
    });
  }
});
