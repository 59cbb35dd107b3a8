// The device page in headless Chromium against the test server.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { cardCases, cardsDocument, homeDocument, labels, scanTime } from './fixtures.mjs';
import { expectText, nextPoll, pollMs, polled, settle, startHarness, toastMs, until } from './harness.mjs';
import { sweep } from './scale.mjs';
import { device, emptyDocument } from './server.mjs';

let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

const readCards = (page) => page.$$eval('#grid .card', (cards) => cards.map((c) => {
  const a = c.querySelector('a');
  const b = c.querySelector('button.copy');
  return {
    name: c.querySelector('.name').textContent,
    title: c.querySelector('.name').getAttribute('title'),
    badge: c.querySelector('.badge').textContent,
    offline: c.classList.contains('off'),
    opacity: getComputedStyle(c).opacity,
    rows: [...c.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent,
      dt.nextElementSibling.querySelector('.pulse')?.textContent ?? null]),
    link: a && { href: a.getAttribute('href'), target: a.target, rel: a.rel, text: a.textContent },
    copy: b && { ip: b.getAttribute('data-ip'), text: b.textContent },
  };
}));

const shownNames = (page) => page.$$eval('#grid .name', (names) => names.map((n) => n.textContent));

const emptyState = (page) => page.evaluate(() => {
  const empty = document.getElementById('empty');
  return {
    hidden: empty.hidden || getComputedStyle(empty).display === 'none',
    title: empty.querySelector('h2')?.textContent ?? null,
    tips: [...empty.querySelectorAll('li')].map((li) => li.textContent),
    pulsing: empty.querySelector('.logo')?.classList.contains('pulse') ?? null,
  };
});

const storageOf = (page) => page.evaluate(() => ({ lang: localStorage.getItem('lang'), legacy: localStorage.getItem('legacy') }));

describe('cards', () => {
  for (const [lang, locale, buttons] of [['fr', 'fr-CA', ['Ouvrir', "Copier l'IP"]], ['en', 'en-US', ['Open', 'Copy IP']]]) {
    test(`each device text is cleaned, escaped and laid out (${lang})`, async () => {
      const { page, clean } = await h.open({ locale, document: cardsDocument() });
      const l = labels[lang];
      const expected = cardCases.map((c) => ({
        name: c.name,
        title: c.name,
        badge: (c.badge === 'old' ? l.old : 'Corvalite 2.0') + (c.offline ? ' · ' + l.offline : ''),
        offline: !!c.offline,
        opacity: c.offline ? '0.5' : '1',
        rows: c.rows.map(([key, value]) => typeof value === 'string'
          ? [l[key], value, null] : [l[key], l.pending + value.pending, l.pending]),
        link: c.link && { href: c.link, target: '_blank', rel: 'noopener noreferrer', text: buttons[0] },
        copy: c.copy && { ip: c.copy, text: buttons[1] },
      }));
      assert.deepEqual(await readCards(page), expected);
      // Nothing a device sent became mark-up or ran.
      assert.equal(await page.locator('#grid img, #grid b, #grid i, #grid u').count(), 0);
      assert.equal(await page.evaluate(() => window.__injected), undefined);
      await clean();
    });
  }

  test('offline devices are shown but not counted; one takes the singular', async () => {
    const online = (name) => device({ name, ip: '192.168.1.50' });
    const offline = (name) => device({ name, ip: '192.168.1.51', online: false });
    const cases = [
      [[], '0 appareils', '0 devices'],
      [[online('a')], '1 appareil', '1 device'],
      [[online('a'), offline('b')], '1 appareil', '1 device'],
      [[online('a'), offline('b'), online('c')], '2 appareils', '2 devices'],
      [[offline('a'), offline('b')], '0 appareils', '0 devices'],
      [Array.from({ length: 11 }, (_, i) => online('d' + i)), '11 appareils', '11 devices'],
    ];
    const { page, clean } = await h.open({ clock: true });
    for (const [devices, fr, en] of cases) {
      h.server.document = { ...emptyDocument(), devices, lastScan: scanTime };
      await nextPoll(page);
      await expectText(page, '#count', fr);
      assert.equal(await page.locator('#grid .card').count(), devices.length);
      await page.click('#lang');
      await expectText(page, '#count', en);
      await page.click('#lang');
    }
    await clean();
  });

  test('status line and footer follow the document in both languages', async () => {
    const { page, clean } = await h.open({ clock: true });
    const cases = [
      [{ lastScan: 0, interfaces: null }, '', 'Interfaces : aucune', '', 'Interfaces: none'],
      [{ lastScan: scanTime, interfaces: [] }, /^Dernière recherche : 10 h 03 min 07 s$/, 'Interfaces : aucune',
        /^Last scan: 10:03:07\sa\.m\.$/, 'Interfaces: none'],
      [{ lastScan: scanTime + 9 * 3600e3, interfaces: ['eth0 (10.1.2.3)', 'wlan0 (10.1.2.4)'] },
        /^Dernière recherche : 19 h 03 min 07 s$/, 'Interfaces : eth0 (10.1.2.3), wlan0 (10.1.2.4)',
        /^Last scan: 7:03:07\sp\.m\.$/, 'Interfaces: eth0 (10.1.2.3), wlan0 (10.1.2.4)'],
      [{ lastScan: scanTime, interfaces: undefined }, /^Dernière/, 'Interfaces : aucune', /^Last/, 'Interfaces: none'],
    ];
    const check = async (selector, want) => {
      const got = await page.locator(selector).textContent();
      if (want instanceof RegExp) assert.match(got, want, selector); else assert.equal(got, want, selector);
    };
    for (const [fields, frStatus, frFoot, enStatus, enFoot] of cases) {
      h.server.document = { ...emptyDocument(), ...fields };
      await nextPoll(page);
      await check('#status', frStatus);
      await check('#foot', frFoot);
      await page.click('#lang');
      await check('#status', enStatus);
      await check('#foot', enFoot);
      await page.click('#lang');
    }
    await clean();
  });
});

describe('long lists', () => {
  test('a long list is drawn in order as it scrolls, and a poll rewrites only the card that changed, in place', async () => {
    const many = (n, changed) => ({
      ...emptyDocument(), lastScan: scanTime,
      devices: Array.from({ length: n }, (_, i) => device({
        id: `d${i}._corvalite._tcp.local`,
        name: `d${String(i).padStart(3, '0')}`, ip: `192.168.2.${i % 250}`, version: i === changed ? '9.9.9' : '2.0.0',
      })),
    });
    const names = (doc) => doc.devices.map((d) => d.name);
    const { page, clean } = await h.open({ document: many(130, -1) });
    assert.deepEqual((await sweep(page)).map(([, name]) => name), names(many(130, -1)));

    await page.evaluate(() => window.scrollTo(0, 0));
    await until(async () => (await shownNames(page))[0] === 'd000', 'the top of the list');
    const drawn = await shownNames(page);
    assert.ok(drawn.length > 10 && drawn.length < 130, `${drawn.length} cards drawn`);
    await page.evaluate(() => { for (const c of document.querySelectorAll('#grid .card')) c.__old = c.querySelector('.name').textContent; });
    h.server.document = many(130, 7);
    await until(async () => (await page.locator('#grid .card').nth(7).locator('dd').nth(1).textContent()) === '9.9.9',
      'the changed card');
    const kept = await page.$$eval('#grid .card', (cards) => cards.map((c) => c.__old === c.querySelector('.name').textContent));
    assert.deepEqual(kept, drawn.map(() => true), 'every card, the changed one too, is the element it was');
    assert.deepEqual(await shownNames(page), drawn);

    await page.fill('#q', 'd12');
    assert.deepEqual(await shownNames(page), ['d120', 'd121', 'd122', 'd123', 'd124', 'd125', 'd126', 'd127', 'd128', 'd129']);
    await page.fill('#q', '');
    assert.deepEqual(await shownNames(page), drawn);
    await clean();
  });
});

// Has the poller's worker say how many pieces of a document it has read:
// as it reads them (window.__piecesRead, by a broadcast channel) and with
// the head it hands over (window.__piecesBeforeHead).
const countPieces = () => {
  const spy = `{
    let pieces = 0;
    const channel = new BroadcastChannel('pieces');
    const read = ReadableStreamDefaultReader.prototype.read;
    ReadableStreamDefaultReader.prototype.read = function () {
      return read.call(this).then((r) => {
        if (!r.done) channel.postMessage(++pieces);
        return r;
      });
    };
    const post = self.postMessage.bind(self);
    const head = '{"partial":true,';
    self.postMessage = (m) => post(String(m).startsWith(head) ? head + '"pieces":' + pieces + ',' + m.slice(head.length) : m);
  }\n`;
  window.__piecesRead = 0;
  new BroadcastChannel('pieces').onmessage = (e) => { window.__piecesRead = e.data; };
  const { Blob, Worker } = window;
  window.Blob = function (parts, options) {
    return new Blob(options?.type === 'text/javascript' ? [spy, ...parts] : parts, options);
  };
  window.Blob.prototype = Blob.prototype;
  window.Worker = function (...args) {
    const worker = new Worker(...args);
    worker.addEventListener('message', (e) => {
      const m = JSON.parse(e.data);
      if (m.partial) window.__piecesBeforeHead = m.pieces;
    });
    return worker;
  };
  window.Worker.prototype = Worker.prototype;
};

describe('a large first document', () => {
  test('its head is drawn while the rest is still coming, and the whole then completes the list', async () => {
    // Names holding what would end a device early for a reader that lost
    // track of strings and escapes.
    const doc = {
      ...emptyDocument(), lastScan: scanTime,
      devices: Array.from({ length: 800 }, (_, i) => device({
        id: `d${i}._corvalite._tcp.local`, name: `d${String(i).padStart(3, '0')} " }]{[ é \\`, ip: `192.168.3.${i % 250}`,
      })),
    };
    const names = doc.devices.map((d) => d.name);
    const body = Buffer.from(JSON.stringify(doc) + '\n');
    // Two pieces, each ending inside the two bytes of an é: one among the
    // first cards, one well past the first screenful of devices.
    const cutIn = (name) => body.indexOf('é', body.indexOf(`"${name} `)) + 1;
    const cuts = [cutIn('d005'), cutIn('d320')];
    let release;
    const released = new Promise((r) => { release = r; });
    let first = true;
    let opened;
    const pageOpened = new Promise((r) => { opened = r; });
    const { page, clean } = await h.open({
      holdFirstPoll: true,
      init: [countPieces],
      devicesHandler: async (req, res) => {
        res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': body.length });
        let sent = 0;
        if (first) {
          first = false;
          res.write(body.subarray(0, cuts[0]));
          // The second piece once the page has read the first, so that the
          // two never arrive as one.
          const p = await pageOpened;
          await until(async () => (await p.evaluate(() => window.__piecesRead)) >= 1, 'the first piece read');
          res.write(body.subarray(cuts[0], (sent = cuts[1])));
        }
        await released;
        res.end(body.subarray(sent));
      },
    });
    opened(page);
    await until(async () => (await shownNames(page)).length > 0, 'the cards of the head');
    // The first é was cut between two pieces that the page read apart.
    const pieces = await page.evaluate(() => window.__piecesBeforeHead);
    assert.ok(pieces >= 2, `${pieces} pieces read before the head`);
    const drawn = await shownNames(page);
    assert.ok(drawn.length > 10, `${drawn.length} cards drawn`);
    assert.deepEqual(drawn, names.slice(0, drawn.length));
    // The list's length is not known yet; the count waits for the whole.
    assert.deepEqual(await page.$$eval('#grid .card', (cards) => [...new Set(cards.map((c) => c.getAttribute('aria-setsize')))]), ['-1']);
    assert.equal(await page.locator('#count').textContent(), '');
    assert.equal((await emptyState(page)).hidden, true);

    release();
    await expectText(page, '#count', '800 appareils');
    assert.deepEqual(await page.$$eval('#grid .card', (cards) => [...new Set(cards.map((c) => c.getAttribute('aria-setsize')))]), ['800']);
    assert.deepEqual((await sweep(page)).map(([, name]) => name), names);
    await clean();
  });
});

describe('empty state', () => {
  test('before the first reply the page shows the empty document', async () => {
    let held;
    const { page, clean } = await h.open({ holdFirstPoll: true, devicesHandler: (req, res) => { held = res; } });
    await until(() => held !== undefined, 'the first poll');
    assert.equal(await page.locator('#scanLabel').textContent(), 'Recherche en cours…');
    assert.equal(await page.locator('#scan .spinner').isVisible(), true);
    assert.equal(await page.locator('#count').textContent(), '0 appareils');
    assert.equal(await page.locator('#status').textContent(), '');
    assert.equal(await page.locator('#foot').textContent(), 'Interfaces : aucune');
    assert.deepEqual(await emptyState(page),
      { hidden: false, title: 'Recherche des contrôleurs Corvalite…', tips: [], pulsing: true });
    held.writeHead(200, { 'Content-Type': 'application/json' });
    held.end(JSON.stringify(homeDocument()));
    await expectText(page, '#count', '4 appareils');
    assert.equal(await page.locator('#scan .spinner').isVisible(), false);
    assert.equal(await page.locator('#scanLabel').textContent(), 'Rechercher');
    assert.equal((await emptyState(page)).hidden, true);
    h.server.devicesHandler = null;
    await clean();
  });

  const tipsFr = [
    "Vérifiez que l'ordinateur est sur le même réseau que les contrôleurs.",
    "Désactivez l'isolation Wi-Fi (AP/client isolation) ou le réseau invité.",
    'Un VPN actif peut bloquer la recherche : désactivez-le.',
    "Si Windows demande l'accès au réseau, cliquez sur « Autoriser ».",
  ];
  const tipsEn = [
    'Make sure this computer is on the same network as the controllers.',
    'Turn off Wi-Fi client isolation or guest network mode.',
    'An active VPN can block discovery: turn it off.',
    'If Windows asks for network access, click “Allow”.',
  ];
  const searchingFr = 'Recherche des contrôleurs Corvalite…';
  const searchingEn = 'Looking for Corvalite controllers…';
  const legacyOnly = [device({ name: 'WLED-A', service: 'wled', ip: '192.168.1.60' })];
  // [what, document fields, search text, legacy switch on, French, English, pulsing]
  const cases = [
    ['scan running, none yet', { scanning: true, lastScan: 0 }, '', true, [searchingFr, []], [searchingEn, []], true],
    ['no scan ended yet', { scanning: false, lastScan: 0 }, '', true, [searchingFr, []], [searchingEn, []], false],
    ['scan running after an earlier one', { scanning: true, lastScan: scanTime }, '', true, [searchingFr, []], [searchingEn, []], true],
    ['nothing found', { scanning: false, lastScan: scanTime }, '', true,
      ['Aucun contrôleur trouvé', tipsFr], ['No controllers found', tipsEn], false],
    ['only pre-2.0 devices, switch off', { scanning: false, lastScan: scanTime, devices: legacyOnly }, '', false,
      ['Aucun contrôleur trouvé', tipsFr], ['No controllers found', tipsEn], false],
    ['a search that matches nothing', { scanning: false, lastScan: scanTime, devices: legacyOnly }, 'zzz', true,
      ['Aucun contrôleur trouvé', tipsFr], ['No controllers found', tipsEn], false],
    ['a search that matches nothing while scanning', { scanning: true, lastScan: scanTime, devices: legacyOnly }, 'zzz', true,
      [searchingFr, []], [searchingEn, []], true],
  ];
  for (const [what, fields, search, legacy, fr, en, pulsing] of cases) {
    test(`empty state: ${what}`, async () => {
      const { page, clean } = await h.open({ document: { ...emptyDocument(), ...fields } });
      if (!legacy) await page.uncheck('#legacy');
      if (search) await page.fill('#q', search);
      assert.deepEqual(await emptyState(page), { hidden: false, title: fr[0], tips: fr[1], pulsing });
      assert.equal(await page.locator('#count').textContent(), '0 appareils');
      await page.click('#lang');
      assert.deepEqual(await emptyState(page), { hidden: false, title: en[0], tips: en[1], pulsing });
      assert.equal(await page.locator('#count').textContent(), '0 devices');
      await clean();
    });
  }
});

describe('search and legacy switch', () => {
  test('the search matches name as received, instance, IP, MAC and host', async () => {
    const { page, clean } = await h.open({ document: homeDocument() });
    const cases = [
      ['', ['Salon', 'Chambre', 'Atelier', 'Corvalite-Terrasse', 'Garage']],
      ['wled', ['Corvalite-Terrasse']],
      ['  WLED-terr  ', ['Corvalite-Terrasse']],
      ['corvalite-terrasse', []],
      ['192.168.1.41', ['Chambre']],
      ['a4:cf:12:0b:1c:2d', ['Salon']],
      ['a4cf120b1c2f', ['Corvalite-Terrasse']],
      ['garage.local', ['Garage']],
      ['._corvalite._tcp', ['Salon', 'Chambre', 'Atelier', 'Garage']],
      ['chambre 192', []],
      ['salon.local 192.168.1.40', []],
    ];
    for (const [search, names] of cases) {
      await page.fill('#q', search);
      assert.deepEqual(await shownNames(page), names, JSON.stringify(search));
    }
    // Offline ones stay out of the count while they match.
    await page.fill('#q', 'a');
    assert.equal(await page.locator('#count').textContent(), '4 appareils');
    await page.fill('#q', 'chambre');
    await page.reload();
    await polled(page, 1);
    await expectText(page, '#count', '4 appareils');
    assert.equal(await page.inputValue('#q'), '', 'the search text does not survive a reload');
    await clean();
  });

  test('the legacy switch hides pre-2.0 devices and survives a reload', async () => {
    const { page, clean } = await h.open({ document: homeDocument() });
    const all = ['Salon', 'Chambre', 'Atelier', 'Corvalite-Terrasse', 'Garage'];
    const current = ['Salon', 'Chambre', 'Atelier', 'Garage'];
    assert.equal(await page.isChecked('#legacy'), true);
    assert.deepEqual(await shownNames(page), all);
    assert.equal((await storageOf(page)).legacy, null);

    await page.click('text=Afficher les appareils Corvalite pré-2.0'); // the label toggles it
    assert.equal(await page.isChecked('#legacy'), false);
    assert.deepEqual(await shownNames(page), current);
    assert.equal(await page.locator('#count').textContent(), '3 appareils');
    assert.equal((await storageOf(page)).legacy, '0');

    await page.reload();
    await polled(page, 1);
    await expectText(page, '#count', '3 appareils');
    assert.equal(await page.isChecked('#legacy'), false);
    assert.deepEqual(await shownNames(page), current);

    await page.check('#legacy');
    assert.equal((await storageOf(page)).legacy, '1');
    await page.reload();
    await polled(page, 1);
    await expectText(page, '#count', '4 appareils');
    assert.equal(await page.isChecked('#legacy'), true);
    assert.deepEqual(await shownNames(page), all);
    await clean();
  });

  test('only a stored "0" starts with the switch off', async () => {
    for (const [stored, on] of [['0', false], ['1', true], ['off', true], ['', true]]) {
      const { page, clean } = await h.open({
        document: homeDocument(),
        init: [{ content: `localStorage.setItem('legacy', ${JSON.stringify(stored)})` }],
      });
      assert.equal(await page.isChecked('#legacy'), on, JSON.stringify(stored));
      assert.equal(await page.locator('#grid .card').count(), on ? 5 : 4, JSON.stringify(stored));
      await clean();
    }
  });
});

describe('language', () => {
  const texts = {
    fr: { html: 'fr', button: 'EN', scan: 'Rechercher', legacy: 'Afficher les appareils Corvalite pré-2.0', filter: 'Filtrer par nom, IP ou MAC' },
    en: { html: 'en', button: 'FR', scan: 'Scan', legacy: 'Show Corvalite pre-2.0 devices', filter: 'Filter by name, IP or MAC' },
  };
  const shown = (page) => page.evaluate(() => ({
    html: document.documentElement.lang,
    button: document.getElementById('lang').textContent,
    scan: document.getElementById('scanLabel').textContent,
    legacy: document.querySelector('[data-t="legacy"]').textContent,
    filter: document.getElementById('q').placeholder,
  }));
  const noLanguage = `Object.defineProperty(Navigator.prototype, 'language', { get: () => undefined });
    Object.defineProperty(Navigator.prototype, 'languages', { get: () => [] });`;

  // [browser locale, stored "lang", init script, language shown]
  const cases = [
    ['en-GB', null, null, 'en'],
    ['en-US', null, null, 'en'],
    ['fr-CA', null, null, 'fr'],
    ['de-DE', null, null, 'fr'],
    ['en-US', null, noLanguage, 'fr'],
    ['de-DE', 'en', null, 'en'],
    ['en-US', 'fr', null, 'fr'],
    ['en-GB', 'xx', null, 'en'],
  ];
  for (const [locale, stored, script, want] of cases) {
    test(`browser ${script ? 'without a language' : locale}, stored ${stored}: ${want}`, async () => {
      const init = [];
      if (stored) init.push({ content: `localStorage.setItem('lang', ${JSON.stringify(stored)})` });
      if (script) init.push({ content: script });
      const { page, clean } = await h.open({ locale, init, document: homeDocument() });
      assert.deepEqual(await shown(page), texts[want]);
      await clean();
    });
  }

  test('the language button switches, stores and survives a reload', async () => {
    const { page, clean } = await h.open({ locale: 'fr-CA', document: homeDocument() });
    assert.deepEqual(await shown(page), texts.fr);
    await page.click('#lang');
    assert.deepEqual(await shown(page), texts.en);
    assert.equal(await page.locator('#count').textContent(), '4 devices');
    assert.equal((await readCards(page))[0].rows[0][0], 'IP');
    assert.equal((await readCards(page))[3].badge, 'Pre-2.0');
    assert.equal((await storageOf(page)).lang, 'en');
    await page.reload();
    await polled(page, 1);
    await expectText(page, '#count', '4 devices');
    assert.deepEqual(await shown(page), texts.en);
    await page.click('#lang');
    assert.deepEqual(await shown(page), texts.fr);
    assert.equal((await storageOf(page)).lang, 'fr');
    await clean();
  });

  test('without storage the page starts from the browser and still switches', async () => {
    const refuse = `Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('refused', 'SecurityError'); } });`;
    const { page, clean } = await h.open({ locale: 'en-GB', init: [{ content: refuse }], document: homeDocument() });
    assert.deepEqual(await shown(page), texts.en);
    assert.equal(await page.isChecked('#legacy'), true);
    await page.click('#lang');
    assert.deepEqual(await shown(page), texts.fr);
    await page.uncheck('#legacy');
    assert.deepEqual(await shownNames(page), ['Salon', 'Chambre', 'Atelier', 'Garage']);
    await clean();
  });
});

describe('polling and scanning', () => {
  test('polls at once and then every 1500 ms, past any cache', async () => {
    const { page, clean } = await h.open({
      clock: true, document: homeDocument(), devicesHeaders: { 'Cache-Control': 'max-age=3600' },
    });
    const first = h.server.devicesRequests.length;
    await page.clock.runFor(pollMs - 10);
    await settle(page, h.server);
    assert.equal(h.server.devicesRequests.length, first, 'no poll before 1500 ms');
    for (let i = 1; i <= 3; i++) {
      await page.clock.runFor(i === 1 ? 10 : pollMs);
      await until(() => h.server.devicesRequests.length === first + i, `poll ${i}`);
    }
    for (const r of h.server.devicesRequests) assert.equal(r.method, 'GET');
    assert.ok(h.server.devicesRequests.every((r) => !r.headers['if-none-match']), 'no revalidation either');
    await clean();
  });

  test('failed polls are silent and keep the last data on screen', async () => {
    const { page, clean } = await h.open({ clock: true, document: homeDocument() });
    await expectText(page, '#count', '4 appareils');
    const failures = [
      (req, res) => { res.writeHead(500, { 'Content-Type': 'text/plain' }); res.end('oops'); },
      (req, res) => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end('{"devices": ['); },
      (req, res) => { req.socket.destroy(); },
      (req, res) => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end('null'); },
      (req, res) => { res.writeHead(200, { 'Content-Type': 'application/json' }); res.end('[1,2]'); },
    ];
    for (const fail of failures) {
      h.server.devicesHandler = fail;
      await nextPoll(page);
      await page.fill('#q', '');  // a render from the data kept
      assert.equal(await page.locator('#count').textContent(), '4 appareils');
      assert.equal(await page.locator('#grid .card').count(), 5);
    }
    h.server.devicesHandler = null;
    h.server.document = { ...emptyDocument(), lastScan: scanTime };
    await nextPoll(page);
    await expectText(page, '#count', '0 appareils');
    await clean();
  });

  test('the reply that arrives last is the one shown', async () => {
    const { page, clean } = await h.open({ clock: true, document: homeDocument() });
    let slow;
    h.server.devicesHandler = (req, res) => { slow = res; };
    await page.clock.runFor(pollMs);
    await until(() => slow !== undefined, 'the slow poll');
    h.server.devicesHandler = null;
    h.server.document = { ...emptyDocument(), lastScan: scanTime };
    await nextPoll(page);
    await expectText(page, '#count', '0 appareils');
    slow.writeHead(200, { 'Content-Type': 'application/json' });
    slow.end(JSON.stringify(homeDocument()));
    await expectText(page, '#count', '4 appareils');
    await clean();
  });

  test('the scan button turns busy at once and posts a scan', async () => {
    const { page, clean } = await h.open({ clock: true, document: { ...emptyDocument(), lastScan: scanTime } });
    assert.equal((await emptyState(page)).title, 'Aucun contrôleur trouvé');
    assert.equal(await page.locator('#scan .spinner').isVisible(), false);
    let answer;
    h.server.devicesHandler = (req, res) => { answer = res; };
    await page.click('#scan');
    assert.equal(await page.locator('#scan .spinner').isVisible(), true);
    assert.equal(await page.locator('#scanLabel').textContent(), 'Recherche en cours…');
    assert.equal(await page.locator('#scan').isDisabled(), false);
    assert.deepEqual(await emptyState(page),
      { hidden: false, title: 'Recherche des contrôleurs Corvalite…', tips: [], pulsing: true });
    await until(() => h.server.scanRequests.length === 1, 'the scan request');
    assert.deepEqual(h.server.scanRequests, [{ method: 'POST', body: '' }]);

    // The next document decides again.
    await page.clock.runFor(pollMs);
    await until(() => answer !== undefined, 'the next poll');
    answer.writeHead(200, { 'Content-Type': 'application/json' });
    answer.end(JSON.stringify({ ...emptyDocument(), lastScan: scanTime, scanning: false }));
    await expectText(page, '#scanLabel', 'Rechercher');
    assert.equal(await page.locator('#scan .spinner').isVisible(), false);
    h.server.devicesHandler = null;

    // From the keyboard, and in English.
    await page.click('#lang');
    await page.focus('#scan');
    await page.keyboard.press('Enter');
    await expectText(page, '#scanLabel', 'Scanning…');
    await until(() => h.server.scanRequests.length === 2, 'the second scan request');
    await clean();
  });
});

describe('copy and open', () => {
  const copyDocument = () => ({
    ...emptyDocument(), lastScan: scanTime,
    devices: [device({ name: 'Salon', ip: '192.168.1.40', port: 81 }), device({ name: 'Atelier', ip: '', port: 81 })],
  });
  const toast = (page) => page.evaluate(() => {
    const t = document.getElementById('toast');
    return { text: t.textContent, shown: t.classList.contains('show') };
  });

  test('copy puts the IP alone on the clipboard and shows the toast for 1400 ms', async () => {
    const { page, clean } = await h.open({
      clock: true, document: copyDocument(), permissions: ['clipboard-read', 'clipboard-write'],
    });
    assert.deepEqual(await toast(page), { text: '', shown: false });
    await page.click('.name');  // elsewhere in the grid: nothing
    assert.deepEqual(await toast(page), { text: '', shown: false });
    await page.click('button.copy');
    assert.deepEqual(await toast(page), { text: 'IP copiée', shown: true });
    await until(async () => (await page.evaluate(() => navigator.clipboard.readText())) === '192.168.1.40', 'the clipboard');
    await page.clock.runFor(toastMs - 50);
    assert.equal((await toast(page)).shown, true);
    await page.clock.runFor(50);
    assert.equal((await toast(page)).shown, false);

    // Two clicks 1000 ms apart: the first click's timer hides the toast.
    await page.click('#lang');
    await page.click('button.copy');
    await page.clock.runFor(1000);
    await page.click('button.copy');
    assert.deepEqual(await toast(page), { text: 'IP copied', shown: true });
    await page.clock.runFor(toastMs - 1000);
    assert.equal((await toast(page)).shown, false);
    await clean();
  });

  test('without a clipboard the toast is shown all the same', async () => {
    const { page, errors, clean } = await h.open({
      clock: true, document: copyDocument(),
      init: [{ content: "Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined });" }],
    });
    await page.click('button.copy');
    assert.deepEqual(await toast(page), { text: 'IP copiée', shown: true });
    await page.clock.runFor(toastMs);
    assert.equal((await toast(page)).shown, false);
    assert.deepEqual(errors, []);
    await clean();
  });

  test('the open link opens the controller in a new tab with no way back', async () => {
    // A "controller" on the test server itself, so that nothing leaves the machine.
    const port = Number(new URL(h.server.origin).port);
    const { page, context, clean } = await h.open({
      document: { ...emptyDocument(), lastScan: scanTime, devices: [device({ name: 'Ici', ip: '127.0.0.1', port })] },
    });
    assert.equal(await page.getAttribute('#grid a', 'href'), `http://127.0.0.1:${port}/`);
    const [tab] = await Promise.all([context.waitForEvent('page'), page.click('#grid a')]);
    await tab.waitForLoadState('domcontentloaded');
    assert.equal(tab.url(), `${h.server.origin}/`);
    assert.deepEqual(await tab.evaluate(() => [window.opener, document.referrer]), [null, '']);
    assert.equal(page.url(), `${h.server.origin}/`);
    await tab.close();
    await clean();
  });
});
