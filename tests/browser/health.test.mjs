// What the tool saw of each controller's health, on the page: "N need
// attention" and its filter, the line of a card's problems, the table's
// health columns and their sort, every column readable at 1280 px, a sort
// from anywhere in a header cell, the export's health columns, the health
// read at load and once the tool's document moves after a cycle's end, the
// sweep's progress, in both languages, and axe in these states.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { holdAnimations, seriousViolations } from './axe.mjs';
import { homeDocument, siteDocument, siteHealth } from './fixtures.mjs';
import { expectText, nextPoll, polled, settle, startHarness, until } from './harness.mjs';
import { emptyHealth } from './server.mjs';

// The table with every column chosen, as before the chooser.
const allColumns = JSON.stringify(['online', 'name', 'badge', 'ip', 'host', 'version', 'leds', 'mac', 'product', 'signal',
  'uptime', 'restarts', 'problems', 'list']);
const tableView = { content: `localStorage.setItem('view', 'table'); localStorage.setItem('columns', '${allColumns}');` };
const locales = { fr: 'fr-CA', en: 'en-CA' };

let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

// Intl's spaces (no-break, narrow no-break) read as plain ones.
const plain = (s) => s.replace(/[\u00a0\u202f]/g, ' ');
const attention = (page) => page.evaluate(() => [...document.querySelectorAll('#attention button')]
  .map((b) => [b.textContent, b.getAttribute('aria-pressed')]));
const cardNames = (page) => page.$$eval('#grid .name', (names) => names.map((n) => n.textContent));
const rowNames = (page) => page.$$eval('#table tbody tr:not(.spacer) td.c-name', (cells) => cells.map((c) => c.textContent));
const notes = (page) => page.$$eval('#grid .card', (cards) => cards.map((c) =>
  [c.querySelector('.name').textContent, c.querySelector('.note')?.textContent ?? null]));
const healthCells = (page) => page.$$eval('#table tbody tr:not(.spacer)', (rows) => rows.map((r) =>
  ['c-name', 'c-signal', 'c-uptime', 'c-restarts', 'c-problems'].map((c) => r.querySelector('.' + c).textContent)));

const lines = {
  fr: [
    ['Salon', 'Redémarré 3 fois, dernière à 14 h 02 · Wi-Fi faible : 32 % (-82 dBm), canal 6'],
    ['Chambre', null],
    ['Atelier', null],
    ['Corvalite-Terrasse', 'Mémoire faible : 8 000 octets libres'],
    ['Cuisine', 'Nom partagé avec 192.168.1.45'],
    ['cuisine', 'Nom partagé avec 192.168.1.44'],
    ['Bureau', 'IP partagée avec Entrée'],
    ['Entrée', 'IP partagée avec Bureau'],
    ['Garage', 'Sorti du réseau et revenu 2 fois'],
  ],
  en: [
    ['Salon', 'Restarted 3 times, last at 2:02 p.m. · Weak Wi-Fi: 32 % (-82 dBm), channel 6'],
    ['Chambre', null],
    ['Atelier', null],
    ['Corvalite-Terrasse', 'Low memory: 8,000 bytes free'],
    ['Cuisine', 'Name shared with 192.168.1.45'],
    ['cuisine', 'Name shared with 192.168.1.44'],
    ['Bureau', 'IP shared with Entrée'],
    ['Entrée', 'IP shared with Bureau'],
    ['Garage', 'Went offline and came back 2 times'],
  ],
};

describe('the summary and the cards', () => {
  for (const lang of ['fr', 'en']) {
    test(`"N need attention" filters the list to those devices and back (${lang})`, async () => {
      const { page, clean } = await h.open({ locale: locales[lang], document: siteDocument(), health: siteHealth() });
      const label = (n) => (lang === 'fr' ? `${n} à vérifier` : `${n} need attention`);
      await until(async () => (await attention(page)).length === 1, 'the summary');
      assert.deepEqual(await attention(page), [[label(7), 'false']]);
      // Beside the count.
      assert.equal(await page.evaluate(() => document.getElementById('count').parentElement.nextElementSibling.id),
        'attention');
      await page.click('#attention button');
      assert.deepEqual(await attention(page), [[label(7), 'true']]);
      assert.deepEqual(await cardNames(page),
        ['Salon', 'Corvalite-Terrasse', 'Cuisine', 'cuisine', 'Bureau', 'Entrée', 'Garage']);
      await expectText(page, '#count', lang === 'fr' ? '6 appareils' : '6 devices');
      // The search and the pre-2.0 switch apply within the filter, and to its count.
      await page.setChecked('#legacy', false);
      assert.deepEqual(await attention(page), [[label(6), 'true']]);
      await page.fill('#q', 'cuisine');
      assert.deepEqual(await cardNames(page), ['Cuisine', 'cuisine']);
      assert.deepEqual(await attention(page), [[label(2), 'true']]);
      await page.fill('#q', '');
      await page.setChecked('#legacy', true);
      // The table shows the same.
      await page.click('#viewTable');
      assert.equal((await rowNames(page)).length, 7);
      await page.click('#viewCards');
      await page.click('#attention button');
      assert.deepEqual(await attention(page), [[label(7), 'false']]);
      assert.equal((await cardNames(page)).length, 9);
      await clean();
    });
  }

  test('a sound network shows no summary', async () => {
    const { page, clean } = await h.open({ document: homeDocument() });
    await until(() => h.server.healthRequests.length === 1, 'the health read at load');
    await settle(page, h.server);
    assert.equal(h.server.healthRequests.length, 1);
    assert.equal(await page.locator('#attention').innerHTML(), '');
    await clean();
  });

  test('each card with problems gets their line, in either language; the others are unchanged', async () => {
    const { page: bare } = await h.open({ document: siteDocument() });
    const plainCards = await bare.$$eval('#grid .card', (cards) => cards.map((c) => c.outerHTML));
    await h.closePages();

    const { page, clean } = await h.open({ document: siteDocument(), health: siteHealth() });
    await until(async () => (await notes(page)).some(([, note]) => note), 'the lines');
    assert.deepEqual((await notes(page)).map(([n, note]) => [n, note && plain(note)]), lines.fr);
    const cards = await page.$$eval('#grid .card', (all) => all.map((c) => c.outerHTML));
    lines.fr.forEach(([name, note], i) => {
      if (note === null) assert.equal(cards[i], plainCards[i], name);
    });
    // The line sits under the rows, before the actions; the grid keeps every card whole.
    const placed = await page.$$eval('#grid .card .note', (all) => all.map((n) =>
      n.previousElementSibling.tagName + ' ' + n.nextElementSibling.className));
    assert.ok(placed.every((p) => p === 'DL actions'), placed.join());
    await page.click('#lang');
    assert.deepEqual((await notes(page)).map(([n, note]) => [n, note && plain(note)]), lines.en);
    await clean();
  });
});

describe('the table', () => {
  test('the health columns, in either language, each sorted both ways, unknown last', async () => {
    const { page, clean } = await h.open({ locale: 'en-CA', document: siteDocument(), health: siteHealth(),
      init: [tableView] });
    await until(async () => (await healthCells(page))[0][1] !== '', 'the health cells');
    assert.deepEqual(await page.$$eval('#table th', (ths) => ths.slice(-4).map((th) => th.textContent)),
      ['Signal', 'Uptime', 'Restarts', 'Problems']);
    assert.deepEqual(await healthCells(page), [
      ['Salon', '32 % · ch 6', '1 min 35 s', '3', 'Restarting · Weak Wi-Fi'],
      ['Chambre', '78 % · ch 11', '3 d 4 h', '0', ''],
      ['Atelier', '', '', '0', ''],
      ['Corvalite-Terrasse', '64 % · ch 1', '2 h 5 min', '0', 'Low memory'],
      ['Cuisine', '70 % · ch 6', '1 h', '0', 'Same name (192.168.1.45)'],
      ['cuisine', '71 % · ch 6', '45 s', '0', 'Same name (192.168.1.44)'],
      ['Bureau', '90 % · ch 1', '10 min', '0', 'Same IP (Entrée)'],
      ['Entrée', '88 % · ch 1', '10 min 1 s', '0', 'Same IP (Bureau)'],
      ['Garage', '55 % · ch 11', '2 min', '0', 'Dropping out'],
    ]);
    for (const [key, ascending, descending] of [
      ['signal', ['Salon', 'Garage', 'Corvalite-Terrasse', 'Cuisine', 'cuisine', 'Chambre', 'Entrée', 'Bureau', 'Atelier'],
        ['Bureau', 'Entrée', 'Chambre', 'cuisine', 'Cuisine', 'Corvalite-Terrasse', 'Garage', 'Salon', 'Atelier']],
      ['uptime', ['cuisine', 'Salon', 'Garage', 'Bureau', 'Entrée', 'Cuisine', 'Corvalite-Terrasse', 'Chambre', 'Atelier'],
        ['Chambre', 'Corvalite-Terrasse', 'Cuisine', 'Entrée', 'Bureau', 'Garage', 'Salon', 'cuisine', 'Atelier']],
      ['restarts', ['Chambre', 'Atelier', 'Corvalite-Terrasse', 'Cuisine', 'cuisine', 'Bureau', 'Entrée', 'Garage', 'Salon'],
        ['Salon', 'Chambre', 'Atelier', 'Corvalite-Terrasse', 'Cuisine', 'cuisine', 'Bureau', 'Entrée', 'Garage']],
      // The most serious first; those without problems last either way.
      ['problems', ['Salon', 'Garage', 'Corvalite-Terrasse', 'Cuisine', 'cuisine', 'Bureau', 'Entrée', 'Chambre', 'Atelier'],
        ['Bureau', 'Entrée', 'Cuisine', 'cuisine', 'Corvalite-Terrasse', 'Garage', 'Salon', 'Chambre', 'Atelier']],
    ]) {
      await page.click(`#table th.c-${key} button`);
      assert.deepEqual(await rowNames(page), ascending, `${key} ascending`);
      await page.click(`#table th.c-${key} button`);
      assert.deepEqual(await rowNames(page), descending, `${key} descending`);
    }
    await page.click('#lang');
    assert.deepEqual(await page.$$eval('#table th', (ths) => ths.slice(-4).map((th) => th.textContent.replace('▼', ''))),
      ['Signal', 'Allumé depuis', 'Redémarrages', 'Problèmes']);
    assert.deepEqual((await healthCells(page)).slice(0, 2), [
      ['Bureau', '90 % · canal 1', '10 min', '0', 'Même IP (Entrée)'],
      ['Entrée', '88 % · canal 1', '10 min 1 s', '0', 'Même IP (Bureau)'],
    ]);
    await clean();
  });

  test('a new health document puts the rows sorted by a health column in their new order', async () => {
    const { page, clean } = await h.open({ document: siteDocument(), health: siteHealth(), clock: true,
      init: [tableView, { content: "localStorage.setItem('sort', 'signal:asc');" }] });
    await until(async () => (await rowNames(page))[0] === 'Salon', 'sorted by the signal read');
    const health = siteHealth();
    health.devices[0].signal = 95;  // Salon's Wi-Fi is sound again
    h.server.health = health;
    const next = siteDocument();
    next.lastScan += 30000;
    h.server.document = next;
    for (let i = 0; i < 3; i++) await nextPoll(page);
    await until(() => h.server.healthRequests.length === 2, 'the read after the cycle');
    await until(async () => (await rowNames(page))[0] === 'Garage', 'the new order');
    assert.deepEqual(await rowNames(page),
      ['Garage', 'Corvalite-Terrasse', 'Cuisine', 'cuisine', 'Chambre', 'Entrée', 'Bureau', 'Salon', 'Atelier']);
    await clean();
  });

  test('a click anywhere in a header cell sorts, also beside its label', async () => {
    const { page, clean } = await h.open({ document: siteDocument(), health: siteHealth(), init: [tableView] });
    for (const key of ['host', 'signal', 'problems']) {
      await page.locator(`#table th.c-${key}`).scrollIntoViewIfNeeded();
      const cell = await page.locator(`#table th.c-${key}`).boundingBox();
      const label = await page.locator(`#table th.c-${key} button`).boundingBox();
      // Right of the label, inside the cell.
      const x = cell.x + cell.width - 3;
      assert.ok(x > label.x + label.width, key);
      await page.mouse.click(x, cell.y + cell.height / 2);
      assert.equal(await page.getAttribute(`#table th.c-${key}`, 'aria-sort'), 'ascending', key);
      await page.mouse.click(x, cell.y + cell.height / 2);
      assert.equal(await page.getAttribute(`#table th.c-${key}`, 'aria-sort'), 'descending', key);
    }
    await clean();
  });

  for (const lang of ['fr', 'en']) {
    test(`at 1280 px every column and its header can be read whole (${lang})`, async () => {
      const { page, clean } = await h.open({ locale: locales[lang], document: siteDocument(), health: siteHealth(),
        init: [tableView], viewport: { width: 1280, height: 800 } });
      await until(async () => (await healthCells(page))[0][1] !== '', 'the health cells');
      const cut = () => page.evaluate(() => {
        const width = (el) => {
          const range = document.createRange();
          range.selectNodeContents(el);
          return range.getBoundingClientRect().width;
        };
        const room = (el) => {
          const style = getComputedStyle(el);
          return el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) + 0.5;
        };
        const out = [];
        for (const th of document.querySelectorAll('#table thead th')) {
          const button = th.querySelector('button');
          if (button.getBoundingClientRect().right > th.getBoundingClientRect().right + 0.5 ||
            button.scrollWidth > button.clientWidth) out.push(th.className + ' header');
        }
        // A cell cut at its column's bound carries its whole text (its title).
        for (const td of document.querySelectorAll('#table tbody tr:not(.spacer) td')) {
          if (width(td) > room(td) && !(td.classList.contains('cut') && td.title)) out.push(td.className + ' ' + td.textContent);
        }
        return out;
      });
      assert.deepEqual(await cut(), []);
      // Sorted, a header also holds its arrow.
      for (const key of ['online', 'restarts', 'uptime', 'leds']) {
        await page.click(`#table th.c-${key} button`);
        assert.deepEqual(await cut(), [], key);
      }
      // Host and product show whole, beside a version with its tag.
      const row = await page.$$eval('#table tbody tr:not(.spacer)', (rows) => rows.map((r) =>
        [r.querySelector('.c-host').textContent, r.querySelector('.c-product').textContent]));
      assert.ok(row.some(([host, product]) => host === 'chambre.local' && product === 'Ruban 5 m'));
      await clean();
    });
  }
});

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#exportCsv')]);
  const chunks = [];
  for await (const chunk of await file.createReadStream()) chunks.push(chunk);
  return Buffer.concat(chunks).toString('utf8').replace(/^\uFEFF/, '').split('\r\n').slice(0, -1);
}

describe('the export', () => {
  const tails = {
    fr: [
      'Signal (%);RSSI (dBm);Canal;Point d\'accès;Allumé depuis (s);Redémarrages;Décrochages;Problèmes',
      '32;-82;6;AA:BB:CC:00:11:22;95;3;0;Redémarre · Wi-Fi faible',
      '78;-56;11;AA:BB:CC:00:11:23;273600;0;0;',
      ';;;;;0;0;',
      '64;-66;1;;7500;0;0;Mémoire faible',
      '70;;6;;3600;0;0;Même nom',
      '71;;6;;45;0;0;Même nom',
      '90;;1;;600;0;0;Même IP',
      '88;;1;;601;0;0;Même IP',
      '55;;11;;120;0;2;Décroche',
    ],
    en: [
      'Signal (%),RSSI (dBm),Channel,Access point,Uptime (s),Restarts,Dropouts,Problems',
      '32,-82,6,AA:BB:CC:00:11:22,95,3,0,Restarting · Weak Wi-Fi',
      '78,-56,11,AA:BB:CC:00:11:23,273600,0,0,',
      ',,,,,0,0,',
      '64,-66,1,,7500,0,0,Low memory',
      '70,,6,,3600,0,0,Same name',
      '71,,6,,45,0,0,Same name',
      '90,,1,,600,0,0,Same IP',
      '88,,1,,601,0,0,Same IP',
      '55,,11,,120,0,2,Dropping out',
    ],
  };
  for (const lang of ['fr', 'en']) {
    test(`the health columns come last, after the existing ones (${lang})`, async () => {
      const { page, clean } = await h.open({ locale: locales[lang], document: siteDocument(), health: siteHealth() });
      await until(async () => (await attention(page)).length === 1, 'the health read');
      const separator = lang === 'fr' ? ';' : ',';
      const records = await download(page);
      assert.deepEqual(records.map((r) => r.split(separator).slice(12).join(separator)), tails[lang]);
      assert.equal(records[0].split(separator)[11], lang === 'fr' ? 'Vu la dernière fois' : 'Last seen');
      // As shown: the filter applies.
      await page.click('#attention button');
      assert.equal((await download(page)).length, 8);
      await clean();
    });
  }
});

describe('reading the health document', () => {
  test('at load, then once lastScan has moved at each poll with the ETag, until the tool\'s document moves', async () => {
    const { page, clean } = await h.open({ document: siteDocument(), health: siteHealth(), clock: true });
    const statuses = () => h.server.healthRequests.map((r) => r.status);
    await until(async () => (await attention(page)).length === 1, 'the health read at load');
    assert.deepEqual(statuses(), [200]);
    // Polls of the same cycle read nothing more.
    for (let i = 0; i < 3; i++) await nextPoll(page);
    await settle(page, h.server);
    assert.deepEqual(statuses(), [200]);

    // A cycle ends; while its info pass runs the tool keeps its document, and its tag.
    const next = siteDocument();
    next.lastScan += 30000;
    h.server.document = next;
    await nextPoll(page);
    await until(() => h.server.healthRequests.length === 2, 'the read after the cycle');
    await nextPoll(page);
    await until(() => h.server.healthRequests.length === 3, 'the read at the next poll');
    assert.deepEqual(statuses(), [200, 304, 304]);
    for (const r of h.server.healthRequests.slice(1)) {
      assert.equal(r.headers['if-none-match'], h.server.healthRequests[1].headers['if-none-match']);
      assert.match(r.headers['if-none-match'], /^".+"$/);
    }
    // The pass has ended: Salon no longer restarts.
    const health = siteHealth();
    health.problems.shift();
    h.server.health = health;
    await nextPoll(page);
    await until(() => h.server.healthRequests.length === 4, 'the read after the pass');
    await until(async () => (await notes(page))[0][1] !== null && !(await notes(page))[0][1].includes('Redémarré'),
      'Salon\'s line without the restarts');
    assert.equal(plain((await notes(page))[0][1]), 'Wi-Fi faible : 32 % (-82 dBm), canal 6');
    // The document has come: the polls after it read nothing more.
    for (let i = 0; i < 2; i++) await nextPoll(page);
    await settle(page, h.server);
    assert.deepEqual(statuses(), [200, 304, 304, 200]);

    // Another cycle whose read fails: the lines stay, and the next poll asks again.
    h.server.healthHandler = (req, res) => res.writeHead(500).end('down');
    next.lastScan += 30000;
    await nextPoll(page);
    await until(() => h.server.healthRequests.length === 5, 'the failed read');
    await nextPoll(page);
    await until(() => h.server.healthRequests.length === 6, 'the read again');
    // Asked with the tag of the document read last, not the first.
    assert.notEqual(h.server.healthRequests[5].headers['if-none-match'],
      h.server.healthRequests[1].headers['if-none-match']);
    assert.equal(plain((await notes(page))[0][1]), 'Wi-Fi faible : 32 % (-82 dBm), canal 6');
    assert.deepEqual(await attention(page), [['7 à vérifier', 'false']]);

    // Problems gone while the filter is on: the whole list again.
    h.server.healthHandler = null;
    await page.click('#attention button');
    h.server.health = emptyHealth();
    await nextPoll(page);
    await until(async () => (await attention(page)).length === 0, 'no summary');
    assert.equal((await cardNames(page)).length, 9);
    await clean();
  });
});

describe('the sweep\'s progress', () => {
  for (const [lang, running, progress, done] of [
    ['fr', 'Interrogation des adresses…', 'Adresses interrogées : 120 sur 512, contrôleurs trouvés : 3',
      'Adresses interrogées : 512, contrôleurs trouvés : 4'],
    ['en', 'Asking each address…', 'Asked 120 of 512 addresses, found 3 controllers',
      'Asked 512 addresses, found 4 controllers'],
  ]) {
    test(`shows addresses asked of the total and controllers found while a sweep runs (${lang})`, async () => {
      const { page, clean } = await h.open({ locale: locales[lang], document: homeDocument() });
      let held;
      h.server.sweepHandler = (req, res) => { held = res; };
      await page.click('#offer');
      await page.click('#sweepNet');
      await until(() => held !== undefined, 'the sweep');
      // Until the tool tells a count, the sweep is only said to run.
      await until(() => h.server.progressRequests.length >= 1, 'a read of the progress');
      await settle(page, h.server);
      assert.equal(await page.locator('#sweepResult').textContent(), running);
      h.server.progress = { running: true, asked: 120, total: 512, found: 3 };
      await expectText(page, '#sweepResult', progress);
      assert.equal(await page.getAttribute('#sweepResult', 'aria-busy'), 'true');
      // About once a second, one read at a time.
      const times = h.server.progressRequests;
      await until(() => times.length >= 3, 'more reads');
      assert.ok(times.at(-1) - times.at(-2) >= 900, JSON.stringify(times));
      held.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ probed: 512, found: 4 }));
      await expectText(page, '#sweepResult', done);
      assert.equal(await page.getAttribute('#sweepResult', 'aria-busy'), 'false');
      // Once it is done, no more reads: two polls later (3 s), none has come.
      await settle(page, h.server);
      const reads = times.length;
      await polled(page, (await page.evaluate(() => window.__polls)) + 2);
      await settle(page, h.server);
      assert.equal(h.server.progressRequests.length, reads);
      assert.equal(await page.locator('#sweepResult').textContent(), done);
      await clean();
    });
  }
});

describe('accessibility', () => {
  async function violations(page) {
    await holdAnimations(page);
    return seriousViolations(page);
  }

  for (const [name, locale, init, action] of [
    ['cards with their lines', 'fr-CA', [], null],
    ['the filter pressed', 'en-CA', [], (page) => page.click('#attention button')],
    ['the table with its health columns', 'en-CA', [tableView], (page) => page.click('#table th.c-problems button')],
    ['a sweep in progress', 'fr-CA', [], async (page) => {
      h.server.sweepHandler = () => {};
      h.server.progress = { running: true, asked: 10, total: 254, found: 1 };
      await page.click('#offer');
      await page.click('#sweepNet');
      await until(async () => (await page.locator('#sweepResult').textContent()).includes('254'), 'the progress');
    }],
  ]) {
    test(`axe finds no serious or critical violation: ${name}`, async () => {
      const { page, clean } = await h.open({ locale, document: siteDocument(), health: siteHealth(), init });
      await until(async () => (await attention(page)).length === 1, 'the health read');
      if (action) await action(page);
      assert.deepEqual(await violations(page), []);
      await clean();
    });
  }
});
