// The table view: the switch and its persistence, the same list as the
// cards, sorting by every kind of column (mouse and keyboard), the CSV
// export's exact bytes, the update tag on older firmware, 10,000 devices
// within the cards' time budgets, and axe in the table view.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { holdAnimations, seriousViolations } from './axe.mjs';
import { homeDocument, scanTime } from './fixtures.mjs';
import { expectText, nextPoll, startHarness, until } from './harness.mjs';
import { bigDocument, changed, firstScreen, median, pollCosts, searchCosts } from './scale.mjs';
import { device } from './server.mjs';

const margin = 3;
// The table with every column chosen, so that each kind of column is there.
const allColumns = JSON.stringify(['online', 'name', 'badge', 'ip', 'host', 'version', 'leds', 'mac', 'product', 'signal',
  'uptime', 'restarts', 'problems', 'list']);
const tableView = { content: `localStorage.setItem('view', 'table'); localStorage.setItem('columns', '${allColumns}');` };

let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

const cardNames = (page) => page.$$eval('#grid .name', (names) => names.map((n) => n.textContent));
const rowNames = (page) => page.$$eval('#table tbody tr:not(.spacer) td.c-name', (cells) => cells.map((c) => c.textContent));
// A column's texts, without the update tag.
const column = (page, key) => page.$$eval(`#table tbody tr:not(.spacer) td.c-${key}`, (cells) => cells.map((c) =>
  [...c.childNodes].filter((n) => !n.classList?.contains('tag')).map((n) => n.textContent).join('')));
const sortState = (page) => page.$$eval('#table th', (ths) => ths.filter((th) => th.hasAttribute('aria-sort'))
  .map((th) => [th.className, th.getAttribute('aria-sort')]));

// Devices whose columns sort differently by text and by their numbers.
function sortDocument() {
  const doc = homeDocument();
  doc.devices = [
    device({ id: 'a', name: 'Zoé', ip: '10.0.0.10', version: '0.9.1', leds: 300 }),
    device({ id: 'b', name: 'école', ip: '10.0.0.9', version: '0.10.0', leds: 60 }),
    device({ id: 'c', name: 'Étage', ip: '9.1.1.1', version: '2.0', leds: 1000 }),
    device({ id: 'd', name: 'atelier', ip: '', version: '', leds: 0 }),
  ];
  return doc;
}

describe('the view switch', () => {
  test('cards come first; the table is chosen, kept over a reload and left again', async () => {
    const { page, clean } = await h.open({ document: homeDocument() });
    const state = () => page.evaluate(() => ({
      cards: document.getElementById('viewCards').getAttribute('aria-pressed'),
      table: document.getElementById('viewTable').getAttribute('aria-pressed'),
      grid: !document.getElementById('grid').hidden,
      rows: document.querySelectorAll('#table tbody tr:not(.spacer)').length,
      tableShown: !document.getElementById('tableView').hidden,
      stored: localStorage.getItem('view'),
    }));
    assert.deepEqual(await state(), { cards: 'true', table: 'false', grid: true, rows: 0, tableShown: false, stored: null });
    // In the toolbar, after the offer of the search by address.
    assert.deepEqual(await page.$$eval('.toolbar button', (b) => b.map((x) => x.textContent)),
      ['Vous ne trouvez pas un contrôleur ?', 'Cartes', 'Tableau', 'Colonnes', 'Exporter en CSV', 'Sauvegarder…']);
    await page.click('#viewTable');
    assert.deepEqual(await state(), { cards: 'false', table: 'true', grid: false, rows: 5, tableShown: true, stored: 'table' });
    assert.equal(await page.locator('#grid .card').count(), 0, 'the hidden view holds nothing');
    await page.reload();
    await until(async () => (await rowNames(page)).length === 5, 'the table after the reload');
    assert.equal((await state()).table, 'true');
    // Cards first drawn after the table: measured as when drawn first.
    await page.click('#viewCards');
    assert.equal(await page.evaluate(() => document.getElementById('grid').getBoundingClientRect().height > 300), true);
    assert.deepEqual(await page.$$eval('#grid .card', (cards) => cards.map((c) => c.getBoundingClientRect().height > 100)),
      [true, true, true, true, true]);
    await page.click('#viewTable');
    await page.click('#lang');
    assert.deepEqual(await page.$$eval('.toolbar button', (b) => b.map((x) => x.textContent)),
      ['Not finding a controller?', 'Cards', 'Table', 'Columns', 'Export CSV', 'Back up…']);
    assert.equal(await page.getAttribute('#views', 'aria-label'), 'View');
    await page.click('#viewCards');
    assert.deepEqual(await state(), { cards: 'true', table: 'false', grid: true, rows: 0, tableShown: false, stored: 'cards' });
    await clean();
  });

  test('a stored view that is not one falls back to the cards, and storage that refuses is no fault', async () => {
    for (const init of ["localStorage.setItem('view', 'grid');",
      "Object.defineProperty(window, 'localStorage', { get() { throw new Error('denied'); } });"]) {
      const { page, clean } = await h.open({ document: homeDocument(), init: [{ content: init }] });
      assert.equal(await page.locator('#grid .card').count(), 5, init);
      await page.click('#viewTable');
      assert.equal((await rowNames(page)).length, 5);
      await clean();
      await h.closePages();
    }
  });

  test('the table shows the cards\' list, in their order, under the search and the pre-2.0 switch', async () => {
    const { page, clean } = await h.open({ document: homeDocument() });
    for (const [q, legacy] of [['', true], ['', false], ['salon', true], ['192.168.1.4', true], ['wled', true],
      ['wled', false], ['zzz', true]]) {
      await page.click('#viewCards');
      await page.fill('#q', q);
      await page.setChecked('#legacy', legacy);
      const cards = await cardNames(page);
      await page.click('#viewTable');
      assert.deepEqual(await rowNames(page), cards, `${q} ${legacy}`);
      assert.equal(await page.locator('#tableView').isVisible(), cards.length > 0);
    }
    await clean();
  });

  test('the name opens the controller and the address copies it, as the card\'s controls do', async () => {
    const { page, clean } = await h.open({ document: homeDocument(), init: [tableView],
      permissions: ['clipboard-read', 'clipboard-write'] });
    const link = page.locator('#table tbody tr:not(.spacer)').nth(1).locator('a');
    assert.deepEqual(await link.evaluate((a) => [a.getAttribute('href'), a.target, a.rel, a.textContent]),
      ['http://192.168.1.41:8080/', '_blank', 'noopener noreferrer', 'Chambre']);
    await page.locator('#table button.copy').first().click();
    await expectText(page, '#toast', 'IP copiée');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '192.168.1.40');
    await clean();
  });
});

describe('sorting', () => {
  test('each kind of column sorts ascending, then descending, with aria-sort, and the sort is kept', async () => {
    const { page, clean } = await h.open({ document: sortDocument(), init: [tableView] });
    assert.deepEqual(await sortState(page), []);
    assert.deepEqual(await rowNames(page), ['Zoé', 'école', 'Étage', 'atelier'], 'the list\'s own order at first');
    for (const [key, ascending] of [
      ['ip', ['9.1.1.1', '10.0.0.9', '10.0.0.10', 'en attente…']],
      ['version', ['0.9.1', '0.10.0', '2.0', '']],
      ['name', ['atelier', 'école', 'Étage', 'Zoé']],
      ['leds', ['60', '300', '1000', '']],
    ]) {
      await page.click(`#table th.c-${key} button`);
      assert.deepEqual(await column(page, key), ascending, `${key} ascending`);
      assert.deepEqual(await sortState(page), [[`c-${key}`, 'ascending']]);
      await page.click(`#table th.c-${key} button`);
      const filled = ascending.filter((v) => v !== '' && v !== 'en attente…');
      assert.deepEqual(await column(page, key), [...filled].reverse().concat(ascending.slice(filled.length)),
        `${key} descending`);
      assert.deepEqual(await sortState(page), [[`c-${key}`, 'descending']]);
    }
    assert.equal(await page.evaluate(() => localStorage.getItem('sort')), 'leds:desc');
    await page.reload();
    await until(async () => (await rowNames(page)).length === 4, 'the table after the reload');
    assert.deepEqual(await column(page, 'leds'), ['1000', '300', '60', '']);
    assert.deepEqual(await sortState(page), [['c-leds', 'descending']]);
    // The cards keep the list's own order.
    await page.click('#viewCards');
    assert.deepEqual(await cardNames(page), ['Zoé', 'école', 'Étage', 'atelier']);
    await clean();
  });

  test('from the keyboard: Enter and Space on a header sort, and the focus stays on it', async () => {
    const { page, clean } = await h.open({ document: sortDocument(), init: [tableView] });
    await page.focus('#table th.c-version button');
    await page.keyboard.press('Enter');
    assert.deepEqual(await column(page, 'version'), ['0.9.1', '0.10.0', '2.0', '']);
    assert.deepEqual(await sortState(page), [['c-version', 'ascending']]);
    await page.keyboard.press('Space');
    assert.deepEqual(await column(page, 'version'), ['2.0', '0.10.0', '0.9.1', '']);
    assert.deepEqual(await sortState(page), [['c-version', 'descending']]);
    assert.equal(await page.evaluate(() => document.activeElement.closest('th').className), 'c-version');
    await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await sortState(page), [['c-leds', 'ascending']]);
    await clean();
  });
});

// Texts that a spreadsheet would misread: accents, both separators, quotes,
// line breaks and a formula.
function exportDocument() {
  const seen = Date.parse('2026-06-01T14:03:07Z');
  const doc = homeDocument();
  doc.devices = [
    device({ id: '1', name: 'Éclairage "scène"', host: 'scene.local', ip: '10.0.0.9', version: '2.1.0', leds: 300,
      mac: 'A4:CF:12:00:00:01', product: 'Barre, 2 m; RGB', lastSeen: seen }),
    device({ id: '2', name: '=HYPERLINK("http://x")', ip: '10.0.0.10', port: 8080, version: '2.0.3',
      product: 'ligne 1\nligne 2', online: false, lastSeen: seen + 1000 }),
    device({ id: '3', name: 'WLED-Quai', service: 'wled', host: 'wled-quai', ip: '', version: '0.14.4', leds: 60,
      product: '-40 °C', lastSeen: 0 }),
  ];
  return doc;
}

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#exportCsv')]);
  const chunks = [];
  for await (const chunk of await file.createReadStream()) chunks.push(chunk);
  return { name: file.suggestedFilename(), bytes: Buffer.concat(chunks) };
}

describe('the CSV export', () => {
  // The health columns follow the existing ones; this network has no health read.
  const health = {
    fr: ";Signal (%);RSSI (dBm);Canal;Point d'accès;Allumé depuis (s);Redémarrages;Décrochages;Problèmes",
    en: ',Signal (%),RSSI (dBm),Channel,Access point,Uptime (s),Restarts,Dropouts,Problems',
  };
  const expected = {
    fr: ['En ligne;Nom;Type;IP;Port;Hôte;Version;mise à jour disponible;DEL;MAC;Produit;Vu la dernière fois' + health.fr,
      'oui;"Éclairage ""scène""";Corvalite 2.0;10.0.0.9;80;scene.local;2.1.0;non;300;A4:CF:12:00:00:01;' +
        '"Barre, 2 m; RGB";2026-06-01T14:03:07Z;;;;;;;;',
      'non;"\'=HYPERLINK(""http://x"")";Corvalite 2.0;10.0.0.10;8080;;2.0.3;oui;;;"ligne 1\nligne 2";' +
        '2026-06-01T14:03:08Z;;;;;;;;',
      'oui;Corvalite-Quai;Pré-2.0;;80;wled-quai;0.14.4;non;60;;\'-40 °C;;;;;;;;;'],
    en: ['Online,Name,Type,IP,Port,Host,Version,update available,LEDs,MAC,Product,Last seen' + health.en,
      'yes,"Éclairage ""scène""",Corvalite 2.0,10.0.0.9,80,scene.local,2.1.0,no,300,A4:CF:12:00:00:01,' +
        '"Barre, 2 m; RGB",2026-06-01T14:03:07Z,,,,,,,,',
      'no,"\'=HYPERLINK(""http://x"")",Corvalite 2.0,10.0.0.10,8080,,2.0.3,yes,,,"ligne 1\nligne 2",' +
        '2026-06-01T14:03:08Z,,,,,,,,',
      'yes,Corvalite-Quai,Pre-2.0,,80,wled-quai,0.14.4,no,60,,\'-40 °C,,,,,,,,,'],
  };
  for (const [lang, locale] of [['fr', 'fr-CA'], ['en', 'en-US']]) {
    test(`the shown list's exact bytes, named by the day (${lang})`, async () => {
      const { page, clean } = await h.open({ locale, document: exportDocument(), clock: true });
      const { name, bytes } = await download(page);
      assert.equal(name, 'corvalite-controllers-2026-06-01.csv');
      const text = expected[lang].join('\r\n') + '\r\n';
      assert.deepEqual(bytes, Buffer.concat([Buffer.from([0xef, 0xbb, 0xbf]), Buffer.from(text, 'utf8')]));

      // After the search and the pre-2.0 switch, in the table's order.
      await page.setChecked('#legacy', false);
      await page.click('#viewTable');
      await page.click('#table th.c-ip button');
      await page.click('#table th.c-ip button');
      const sorted = await download(page);
      assert.equal(sorted.bytes.toString('utf8'), '\uFEFF' + [expected[lang][0], expected[lang][2], expected[lang][1]]
        .join('\r\n') + '\r\n');
      await page.fill('#q', 'scène');
      assert.equal((await download(page)).bytes.toString('utf8'),
        '\uFEFF' + expected[lang].slice(0, 2).join('\r\n') + '\r\n');
      await clean();
    });
  }
});

describe('firmware at a glance', () => {
  test('exactly the devices older than the newest online of their kind are tagged, in both views', async () => {
    const doc = homeDocument();  // corvalite 2.1.0 online twice, 2.0.3 offline; pre-2.0 0.14.4
    doc.devices.push(
      device({ id: 'x1', name: 'Vieux', service: 'wled', ip: '192.168.1.50', version: '0.9.1' }),
      device({ id: 'x2', name: 'Maison', ip: '192.168.1.51', version: 'maison-b' }),
      device({ id: 'x3', name: 'Futur', ip: '192.168.1.52', version: '9.0.0', online: false }),
      device({ id: 'x4', name: 'Neuf', ip: '192.168.1.53', version: '2.1' }));
    const { page, clean } = await h.open({ document: doc });
    const cards = await page.$$eval('#grid .card', (all) => all.filter((c) => c.querySelector('dd.outdated'))
      .map((c) => [c.querySelector('.name').textContent, getComputedStyle(c.querySelector('dd.outdated'), '::after')
        .content]));
    // Pre-2.0's newest online is 0.14.4: Terrasse is not older, Vieux is.
    assert.deepEqual(cards.map(([n]) => n).sort(), ['Garage', 'Vieux']);
    assert.ok(cards.every(([, content]) => content === '"mise à jour disponible"'), JSON.stringify(cards));
    await page.click('#viewTable');
    const rows = await page.$$eval('#table tbody tr:not(.spacer)', (all) => all.filter((r) => r.querySelector('.tag'))
      .map((r) => [r.querySelector('.c-name').textContent, r.querySelector('.tag').textContent]));
    assert.deepEqual(rows.sort(), [['Garage', 'mise à jour disponible'], ['Vieux', 'mise à jour disponible']]);
    await page.click('#lang');
    assert.deepEqual(await page.$$eval('#table .tag', (all) => all.map((t) => t.textContent)),
      ['update available', 'update available']);
    await clean();
  });
});

describe('10,000 devices in the table', () => {
  const big = bigDocument(10000);
  const rows = '#table tbody tr:not(.spacer)';

  test('the first screen within its bound; only rows near the window; every row reachable', async () => {
    const runs = [];
    for (let i = 0; i < 3; i++) {
      runs.push(await firstScreen(h, big, { selector: rows, init: [tableView] }));
      if (i < 2) await h.closePages();
    }
    const cpu = median(runs.map((r) => r.cpu));
    assert.ok(cpu <= 300 * margin, `first screen: ${cpu} ms of renderer CPU (wall ${runs.map((r) => Math.round(r.ms))} ms)`);
    const { page, clean } = runs[2];
    await until(async () => (await page.getAttribute('#table', 'aria-rowcount')) === '10001', 'the whole list');
    // The margins' rows follow those in sight: the rows drawn reach the
    // box's height in sight below it, so that Tab finds the next row.
    await until(() => page.evaluate((selector) => {
      const drawn = document.querySelectorAll(selector);
      const box = document.getElementById('tableView').getBoundingClientRect();
      const head = document.querySelector('#table thead').getBoundingClientRect();
      const bottom = Math.min(box.bottom, window.innerHeight);
      return drawn[drawn.length - 1].getBoundingClientRect().bottom >= bottom + (bottom - head.bottom) - 34;
    }, rows), 'the rows below the box');
    assert.ok(await page.locator(rows).count() < 200);
    const seen = await page.evaluate(async (selector) => {
      const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const box = document.getElementById('tableView');
      const at = new Set();
      for (let y = 0; ; y += 2 * box.clientHeight) {
        box.scrollTop = y;
        await frame();
        for (const r of document.querySelectorAll(selector)) at.add(Number(r.getAttribute('aria-rowindex')));
        if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
      }
      return [...at].sort((a, b) => a - b);
    }, rows);
    assert.equal(seen.length, 10000);
    assert.deepEqual([seen[0], seen.at(-1)], [2, 10001]);
    // Scrolled to the end, the header row still shows, at the box's top.
    const stuck = await page.evaluate(() => ({
      header: document.querySelector('#table thead th').getBoundingClientRect().top,
      top: document.getElementById('tableView').getBoundingClientRect().top,
      scrolled: document.getElementById('tableView').scrollTop > 300000,
    }));
    assert.ok(stuck.scrolled && Math.abs(stuck.header - stuck.top) < 1, JSON.stringify(stuck));
    await clean();
  });

  test('a search, sorted or not, within a frame', async () => {
    const { page, clean } = await h.open({ document: big, init: [tableView] });
    const deep = big.devices[9993];
    for (const sorted of [false, true]) {
      if (sorted) await page.click('#table th.c-name button');
      for (const { text, cpu, names } of await searchCosts(page, [deep.host, 'salon', 'zzz'], 5, `${rows} td.c-name`)) {
        assert.ok(cpu <= 16 * margin, `search ${text} (sorted: ${sorted}): ${cpu.toFixed(1)} ms of CPU`);
        assert.equal(names.length > 0, text !== 'zzz', text);
      }
    }
    await clean();
  });
});

describe('5,000 devices in the table', () => {
  test('a poll rewrites only the rows that changed, in place, and never restarts the drawing', async () => {
    const base = bigDocument(5000);
    const { page, clean } = await h.open({ document: base, clock: true, init: [tableView] });
    await page.click('#table th.c-ip button');
    await page.evaluate(() => {
      const box = document.getElementById('tableView');
      box.scrollTop = box.scrollHeight / 2;
    });
    await until(async () => (await page.evaluate(() =>
      Number(document.querySelector('#table tbody tr:not(.spacer)').getAttribute('aria-rowindex')))) > 1000,
    'rows from the middle');
    const rows = () => page.evaluate(() => ({
      rows: [...document.querySelectorAll('#table tbody tr:not(.spacer)')].map((r) => {
        r.__seen ??= r.getAttribute('aria-rowindex');
        return { index: r.getAttribute('aria-rowindex'), kept: r.__seen === r.getAttribute('aria-rowindex'),
          ip: r.querySelector('.c-ip').textContent, version: r.querySelector('.c-version').firstChild?.textContent ?? '' };
      }),
      scrollY: document.getElementById('tableView').scrollTop,
    }));
    const before = await rows();
    // Round 2 changes devices that have an address (round 1's have none and sort last).
    const next = changed(base, 2);
    h.server.document = next;
    await nextPoll(page);
    const after = await rows();
    assert.equal(after.scrollY, before.scrollY);
    assert.deepEqual(after.rows.map((r) => [r.index, r.ip, r.kept]), before.rows.map((r) => [r.index, r.ip, true]));
    const byIp = new Map(next.devices.map((d) => [d.ip + (d.port !== 80 ? ':' + d.port : ''), d.version]));
    for (const r of after.rows) assert.equal(r.version, byIp.get(r.ip), r.ip);
    assert.ok(after.rows.some((r, i) => r.version !== before.rows[i].version), 'some rows drawn changed');
    await clean();
  });
});

describe('5,000 devices in the sorted table', () => {
  // Sorted by name, the changed devices keep their places; sorted by
  // version, they move (out of sight: their versions are the newest).
  for (const sort of ['name:asc', 'version:asc']) {
    test(`a poll with 1 % of the devices changed stays within a frame (sorted by ${sort})`, async () => {
      const base = bigDocument(5000);
      const { page, clean } = await h.open({ document: base, init: [tableView,
        { content: `localStorage.setItem('sort', '${sort}');` }] });
      const body = (round) => JSON.stringify(changed(base, round + 1)) + '\n';
      const { costs, idle } = await pollCosts(h, page, 5,
        (round) => ({ status: 200, headers: { 'Content-Type': 'application/json' }, body: body(round) }));
      const cost = median(costs) - idle;
      assert.ok(cost <= 16 * margin, `poll: ${median(costs).toFixed(1)} ms of CPU, ${idle.toFixed(1)} ms of it at rest`);
      h.server.document = changed(base, 5);
      h.server.devicesHandler = null;
      await clean();
    });
  }

  test('a poll\'s changed devices take their places in the sorted order', async () => {
    const { page, clean } = await h.open({ document: homeDocument(), clock: true,
      init: [tableView, { content: "localStorage.setItem('sort', 'version:desc');" }] });
    assert.deepEqual(await column(page, 'version'), ['2.1.0', '2.1.0', '2.0.3', '0.14.4', '']);
    const next = homeDocument();
    next.devices[0].version = '0.9.1';   // Salon, first of two 2.1.0, goes down
    next.devices[4].version = '2.10.0';  // Garage goes to the top
    h.server.document = next;
    await nextPoll(page);
    assert.deepEqual(await rowNames(page), ['Garage', 'Chambre', 'Corvalite-Terrasse', 'Salon', 'Atelier']);
    assert.deepEqual(await column(page, 'version'), ['2.10.0', '2.1.0', '0.14.4', '0.9.1', '']);
    await clean();
  });

  test('a poll that rewrites a row keeps the focus on its control', async () => {
    const { page, clean } = await h.open({ document: homeDocument(), clock: true, init: [tableView] });
    await page.focus('#table button.copy[data-ip="192.168.1.41"]');
    const next = homeDocument();
    next.devices[1].version = '2.2.0';
    next.devices[1].name = 'Chambre 2';
    h.server.document = next;
    await nextPoll(page);
    assert.deepEqual(await column(page, 'version'), ['2.1.0', '2.2.0', '', '0.14.4', '2.0.3']);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-ip')), '192.168.1.41');
    await clean();
  });
});

describe('accessibility', () => {
  test('axe finds no serious or critical violation in the table view', async () => {
    const doc = homeDocument();
    doc.lastScan = scanTime;
    const { page, clean } = await h.open({ document: doc, init: [tableView] });
    await page.click('#table th.c-ip button');
    await holdAnimations(page);
    // The footer is dimmed by design, as the cards' checks allow.
    assert.deepEqual(await seriousViolations(page, { dimmed: '#foot' }), []);
    await clean();
  });
});
