// The page with thousands of devices: every card reachable by scrolling and
// by the search, cards kept by device and rewritten only when they change, a
// poll that the tool answers 304 left unread, and the costs held to the
// page's goals (first screen of 10,000 devices within 300 ms, a poll with
// 1 % of 5,000 devices changed and a search over 10,000 within a 16 ms
// frame, also with a health document for all 10,000), times three for a
// loaded 2-core machine. Costs are taken as CPU
// time, which does not grow while other processes hold the cores.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { homeDocument } from './fixtures.mjs';
import { expectText, nextPoll, polled, startHarness, until } from './harness.mjs';
import { bigDocument, bigHealth, changed, expectedList, firstScreen, median, pollCosts, searchCosts, sweep } from './scale.mjs';

const margin = 3;

let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

// The name a card shows for device i of bigDocument.
const shownName = (d) => d.name.replace(/^WLED-/, 'Corvalite-');
const frame = (page) => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));

// Five polls that each change 1 % of `base`: the page's CPU per poll,
// less the span's share at rest (idle frames, the measurement's own calls),
// stays within a frame.
async function assertPollsWithinFrame(page, base) {
  const body = (round) => JSON.stringify(changed(base, round + 1)) + '\n';
  const { costs, idle } = await pollCosts(h, page, 5,
    (round) => ({ status: 200, headers: { 'Content-Type': 'application/json' }, body: body(round) }));
  const cost = median(costs) - idle;
  assert.ok(cost <= 16 * margin, `poll: ${median(costs).toFixed(1)} ms of CPU, ${idle.toFixed(1)} ms of it at rest`);
  h.server.devicesHandler = null;
}

describe('10,000 devices', () => {
  const big = bigDocument(10000);

  test('the first screen comes within its bound and every card is reachable by scrolling, in order', async () => {
    const runs = [];
    for (let i = 0; i < 3; i++) {
      runs.push(await firstScreen(h, big));
      if (i < 2) await h.closePages();
    }
    const cpu = median(runs.map((r) => r.cpu));
    assert.ok(cpu <= 300 * margin, `first screen: ${cpu} ms of renderer CPU (wall ${runs.map((r) => Math.round(r.ms))} ms)`);

    const { page, clean } = runs[2];
    await expectText(page, '#count', `${big.devices.filter((d) => d.online).length} appareils`);
    // Only the cards near the window are drawn.
    assert.ok(await page.locator('#grid .card').count() < 200);
    const seen = await sweep(page);
    assert.equal(seen.length, 10000);
    seen.forEach(([position, name], i) => {
      assert.equal(position, i + 1);
      assert.equal(name, shownName(big.devices[i]));
    });
    // At the end, the list's last card closes the grid: the heights taken
    // for rows not drawn have all been replaced by the drawn ones.
    const end = await page.evaluate(() => {
      const cards = document.querySelectorAll('#grid .card');
      const last = cards[cards.length - 1];
      return {
        position: last.getAttribute('aria-posinset'),
        size: last.getAttribute('aria-setsize'),
        gap: document.getElementById('grid').getBoundingClientRect().bottom - last.getBoundingClientRect().bottom,
      };
    });
    assert.deepEqual({ ...end, gap: Math.abs(end.gap) < 1 }, { position: '10000', size: '10000', gap: true });
    await clean();
  });

  test('the search finds a device deep in the list within a frame', async () => {
    const { page, clean } = await h.open({ document: big });
    const deep = big.devices[9993];
    await page.fill('#q', deep.host);
    const cards = await page.$$eval('#grid .card', (all) => all.map((c) =>
      [c.querySelector('.name').textContent, c.getAttribute('aria-posinset'), c.getAttribute('aria-setsize')]));
    assert.deepEqual(cards, [[shownName(deep), '1', '1']]);
    await expectText(page, '#count', '1 appareil');
    // Its controls work as anywhere else.
    await page.focus('#grid button.copy');
    await page.keyboard.press('Enter');
    await expectText(page, '#toast', 'IP copiée');
    await page.fill('#q', '');

    for (const { text, cpu, names } of await searchCosts(page, [deep.host, 'salon', 'zzz'], 5)) {
      assert.ok(cpu <= 16 * margin, `search ${text}: ${cpu.toFixed(1)} ms of CPU`);
      assert.equal(names.length > 0, text !== 'zzz', text);
    }
    await clean();
  });
});

describe('10,000 devices beside a list of 10,000 expected', () => {
  const big = bigDocument(10000);
  const list = expectedList(big, 10000);

  test('the first screen, the search and the summary keep their bounds', async () => {
    const runs = [];
    for (let i = 0; i < 3; i++) {
      runs.push(await firstScreen(h, big, { init: [list] }));
      if (i < 2) await h.closePages();
    }
    const cpu = median(runs.map((r) => r.cpu));
    assert.ok(cpu <= 300 * margin, `first screen: ${cpu} ms of renderer CPU (wall ${runs.map((r) => Math.round(r.ms))} ms)`);
    const { page, clean } = runs[2];
    // 500 entries of the list are not found, and 500 devices not on it; a
    // tenth of the rest is at another address.
    await expectText(page, '#compareSummary', '9500 sur 10000 attendus trouvés · 500 manquants · 500 hors de la liste · ' +
      '1000 modifiés');
    await expectText(page, '#count', `${big.devices.filter((d) => d.online).length} appareils`);
    for (const { text, cpu, names } of await searchCosts(page, [big.devices[9993].host, 'salon', 'réserve 9999', 'zzz'], 5)) {
      assert.ok(cpu <= 16 * margin, `search ${text}: ${cpu.toFixed(1)} ms of CPU`);
      assert.equal(names.length > 0, text !== 'zzz', text);
    }
    await clean();
  });

  test('a poll with 1 % of 5,000 devices changed stays within a frame', async () => {
    const base = bigDocument(5000);
    const { page, clean } = await h.open({ document: base, init: [list] });
    await expectText(page, '#compareSummary', '4750 sur 10000 attendus trouvés · 5250 manquants · 250 hors de la liste · ' +
      '500 modifiés');
    await assertPollsWithinFrame(page, base);
    await clean();
  });
});

describe('5,000 devices', () => {
  const base = bigDocument(5000);

  test('a poll with 1 % of the devices changed stays within a frame', async () => {
    const { page, clean } = await h.open({ document: base });
    await assertPollsWithinFrame(page, base);
    await clean();
  });

  test('a poll rewrites only the cards that changed, in place, and never restarts the drawing', async () => {
    const { page, clean } = await h.open({ document: base, clock: true });
    // Somewhere in the middle of the list.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await until(async () => (await page.evaluate(() =>
      Number(document.querySelector('#grid .card').getAttribute('aria-posinset')))) > 1000, 'cards from the middle');
    const before = await page.evaluate(() => {
      const cards = [...document.querySelectorAll('#grid .card')];
      cards.forEach((c) => { c.__before = c.getAttribute('aria-posinset'); });
      return { positions: cards.map((c) => Number(c.__before)), scrollY: window.scrollY };
    });
    // One device drawn now changes, and one in a hundred elsewhere.
    const middle = before.positions[Math.floor(before.positions.length / 2)] - 1;
    const next = changed(base, 1);
    next.devices[middle] = { ...next.devices[middle], version: '9.9.9', online: false };
    h.server.document = next;
    await nextPoll(page);
    const after = await page.evaluate(() => ({
      cards: [...document.querySelectorAll('#grid .card')].map((c) => ({
        position: Number(c.getAttribute('aria-posinset')),
        kept: c.__before === c.getAttribute('aria-posinset'),
        off: c.classList.contains('off'),
        rows: [...c.querySelectorAll('dd')].map((dd) => dd.textContent),
      })),
      scrollY: window.scrollY,
    }));
    assert.equal(after.scrollY, before.scrollY);
    assert.deepEqual(after.cards.map((c) => c.position), before.positions);
    assert.deepEqual(after.cards.filter((c) => !c.kept), [], 'every card is the same element as before');
    const card = after.cards.find((c) => c.position === middle + 1);
    assert.equal(card.off, true);
    assert.ok(card.rows.includes('9.9.9'), card.rows.join(' '));
    for (const c of after.cards) {
      const version = next.devices[c.position - 1].version;
      if (version) assert.ok(c.rows.includes(version), `card ${c.position}`);
    }
    await clean();
  });
});

describe('conditional polls', () => {
  const noWorker = "Object.defineProperty(window, 'Worker', { value: undefined });";
  for (const [what, init] of [['from a worker', []], ['on the page\'s thread', [{ content: noWorker }]]]) {
    test(`a poll answered 304 changes nothing and is not parsed; a changed document is drawn (${what})`, async () => {
      const { page, clean } = await h.open({ document: homeDocument(), clock: true, etags: true, init });
      const requests = () => h.server.devicesRequests.map((r) => r.headers['if-none-match'] ?? null);
      const tag = () => requests().at(-1);
      assert.deepEqual(h.server.devicesStatuses, [200]);
      assert.deepEqual(requests(), [null]);
      const parses = await page.evaluate(() => window.__parses);
      await page.evaluate(() => {
        window.__mutations = 0;
        new MutationObserver((list) => { window.__mutations += list.length; })
          .observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
      });

      await nextPoll(page);
      await nextPoll(page);
      assert.deepEqual(h.server.devicesStatuses, [200, 304, 304]);
      assert.match(tag(), /^".+"$/);
      assert.equal(await page.evaluate(() => window.__mutations), 0, 'nothing on screen changed');
      assert.equal(await page.evaluate(() => window.__parses), parses, 'nothing parsed');

      const next = homeDocument();
      next.devices[1].version = '2.2.0';
      h.server.document = next;
      await nextPoll(page);
      assert.deepEqual(h.server.devicesStatuses, [200, 304, 304, 200]);
      assert.equal(await page.locator('#grid .card').nth(1).locator('dd').nth(2).textContent(), '2.2.0');
      if (init.length) assert.equal(await page.evaluate(() => window.__parses), parses + 1);

      // A press of the scan button asks for the document whole: its flag
      // must give way to the tool's even when nothing else changed.
      await page.click('#scan');
      await nextPoll(page);
      assert.equal(requests().at(-1), null);
      await expectText(page, '#scanLabel', 'Rechercher');

      // A reply without an ETag: the next poll asks unconditionally.
      h.server.etags = false;
      await nextPoll(page);
      await nextPoll(page);
      assert.deepEqual(requests().slice(-2).map((r) => r === null), [false, true]);
      assert.deepEqual(h.server.devicesStatuses.slice(-2), [200, 200]);
      await clean();
    });
  }
});

describe('10,000 devices with a health document for all of them', () => {
  const big = bigDocument(10000);
  const health = bigHealth(big);

  test('the first screen and a search keep their bounds, and the cards show their problems', async () => {
    const runs = [];
    for (let i = 0; i < 3; i++) {
      runs.push(await firstScreen(h, big, { health }));
      if (i < 2) await h.closePages();
    }
    const cpu = median(runs.map((r) => r.cpu));
    assert.ok(cpu <= 300 * margin, `first screen: ${cpu} ms of renderer CPU (wall ${runs.map((r) => Math.round(r.ms))} ms)`);
    const { page, clean } = runs[2];
    // Device 0 restarts (one in fifty) and device 3 is short of memory.
    await until(async () => (await page.locator('#grid .card .note').count()) > 0, 'the lines of the problems');
    const lines = await page.$$eval('#grid .card', (cards) => cards.slice(0, 4).map((c) =>
      c.querySelector('.note')?.textContent ?? null));
    assert.match(lines[0], /^Redémarré une fois/);
    assert.equal(lines[1], null);
    assert.match(lines[3], /^Wi-Fi faible.*Mémoire faible/);
    await expectText(page, '#attention button', '1000 à vérifier');
    for (const { text, cpu: spent, names } of await searchCosts(page, [big.devices[9993].host, 'salon', 'zzz'], 5)) {
      assert.ok(spent <= 16 * margin, `search ${text}: ${spent.toFixed(1)} ms of CPU`);
      assert.equal(names.length > 0, text !== 'zzz', text);
    }
    await clean();
  });
});
