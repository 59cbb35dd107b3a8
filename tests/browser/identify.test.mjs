// Identify on the page: the button after "Copy IP" on each card of an online
// controller and first in each table row's name cell, none for offline
// devices, devices without an IP or entries expected and not found; the
// request (POST /api/identify with the id), the button busy while it runs,
// the line that tells each answer in both languages and goes after 10 s,
// the keyboard, and axe.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { holdAnimations, seriousViolations } from './axe.mjs';
import { siteDocument } from './fixtures.mjs';
import { startHarness, until } from './harness.mjs';

const tableView = "localStorage.setItem('view', 'table');";
// A list with one entry that no device matches: an "expected, not found" card.
const expectedList = "localStorage.setItem('expected', JSON.stringify([['Cave', '192.168.1.77', '', '2.1.0']]));";

let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

const flashing = ['Salon', 'Chambre', 'Corvalite-Terrasse', 'Cuisine', 'cuisine', 'Bureau', 'Entrée'];

const texts = {
  fr: {
    button: 'Identifier',
    name: (n) => 'Identifier ' + n,
    line: (n, what) => n + ' : ' + what,
    confirmed: 'Clignote pendant 10 s',
    unconfirmed: "Envoyé, mais le contrôleur n'a pas confirmé. Sa réception UDP en temps réel est peut-être " +
      'désactivée dans ses réglages',
    offline: "Hors ligne : rien n'a été envoyé",
    live: "Il reçoit un spectacle en direct : rien n'a été envoyé",
    noAnswer: "Pas de réponse : rien n'a été envoyé",
    busy: 'Occupé : 16 contrôleurs clignotent déjà. Réessayez dans quelques secondes',
    failed: 'La demande a échoué',
  },
  en: {
    button: 'Identify',
    name: (n) => 'Identify ' + n,
    line: (n, what) => n + ': ' + what,
    confirmed: 'Flashing for 10 s',
    unconfirmed: 'Sent, but the controller did not confirm. Its UDP realtime reception may be off in its settings',
    offline: 'Offline: nothing was sent',
    live: 'It is playing a live show: nothing was sent',
    noAnswer: 'No answer: nothing was sent',
    busy: 'Busy: 16 controllers are flashing already. Try again in a few seconds',
    failed: 'The request failed',
  },
};
const locales = { fr: 'fr-CA', en: 'en-CA' };

// Each card: its name and its action buttons' texts, in order.
const cardActions = (page) => page.$$eval('#grid .card', (cards) => cards.map((c) =>
  [c.querySelector('.name').textContent, [...c.querySelectorAll('.actions > *')].map((b) => b.textContent)]));
// Each row: its name and the accessible name of its identify button, or null.
const rowActions = (page) => page.$$eval('#table tbody tr:not(.spacer)', (rows) => rows.map((r) => [
  r.querySelector('.c-name').textContent,
  r.querySelector('.c-name [data-identify]')?.getAttribute('aria-label') ?? null]));
const line = (page) => page.evaluate(() => {
  const el = document.getElementById('identifyLine');
  return el.hidden ? null : el.textContent;
});

describe('the buttons', () => {
  for (const lang of ['fr', 'en']) {
    const s = texts[lang];
    test(`cards and rows of online controllers have one, the others none (${lang})`, async () => {
      const { page, clean } = await h.open({ locale: locales[lang], document: siteDocument(), init: [{ content: expectedList }] });
      const copy = lang === 'fr' ? "Copier l'IP" : 'Copy IP';
      const open = lang === 'fr' ? 'Ouvrir' : 'Open';
      await until(async () => (await cardActions(page)).some(([n]) => n === 'Cave'), 'the expected entry');
      const cards = Object.fromEntries(await cardActions(page));
      for (const name of flashing) assert.deepEqual(cards[name], [open, copy, s.button], name);
      assert.deepEqual(cards.Atelier, [], 'no IP');
      assert.deepEqual(cards.Garage, [open, copy], 'offline');
      assert.deepEqual(cards.Cave, [], 'expected, not found');
      const labels = await page.$$eval('#grid [data-identify]', (b) => b.map((x) => x.getAttribute('aria-label')));
      assert.deepEqual(labels.sort(), flashing.map(s.name).sort());

      await page.click('#viewTable');
      await until(async () => (await rowActions(page)).length === 10, 'the rows');
      const rows = Object.fromEntries(await rowActions(page));
      for (const name of flashing) assert.equal(rows[name], s.name(name), name);
      for (const name of ['Atelier', 'Garage', 'Cave']) assert.equal(rows[name], null, name);
      await clean();
    });
  }
});

describe('the answers', () => {
  const answers = [
    ['confirmed', { confirmed: true }],
    ['unconfirmed', { confirmed: false }],
    ['offline', { status: 409, message: 'offline' }],
    ['live', { status: 409, message: 'live data' }],
    ['busy', { status: 409, message: 'busy' }],
    ['noAnswer', { status: 502, message: 'no answer' }],
    ['failed', { status: 404, message: 'no such device' }],
  ];
  for (const lang of ['fr', 'en']) {
    const s = texts[lang];
    test(`each answer in words, from a card and from a row (${lang})`, async () => {
      const { page, clean } = await h.open({ locale: locales[lang], document: siteDocument() });
      let asked = 0;
      for (const [key, answer] of answers) {
        h.server.identifyAnswer = answer;
        await page.click('#grid [data-identify="chambre"]');
        asked++;
        await until(async () => (await line(page)) === s.line('Chambre', s[key]), `${key} on a card`);
      }
      assert.equal(h.server.identifyRequests.length, asked);
      for (const r of h.server.identifyRequests) {
        assert.deepEqual([r.method, r.type, JSON.parse(r.body)], ['POST', 'application/json', { id: 'chambre' }]);
      }
      await page.click('#viewTable');
      h.server.identifyAnswer = { status: 409, message: 'live data' };
      await page.click('#table [data-identify="entree"]');
      await until(async () => (await line(page)) === s.line('Entrée', s.live), 'an answer from a row');
      assert.deepEqual(JSON.parse(h.server.identifyRequests.at(-1).body), { id: 'entree' });
      await clean();
    });
  }

  test('a request the tool never answers ends in the failure line', async () => {
    const { page, clean } = await h.open({ locale: 'en-CA', document: siteDocument() });
    h.server.identifyHandler = (req, res) => res.destroy();
    await page.click('#grid [data-identify="salon"]');
    await until(async () => (await line(page)) === texts.en.line('Salon', texts.en.failed), 'the failure line');
    await clean();
  });
});

describe('while it runs and after', () => {
  test('the button is busy, a second press asks nothing more, and the line goes after 10 s', async () => {
    const { page, clean } = await h.open({ locale: 'fr-CA', document: siteDocument(), clock: true });
    const held = [];
    h.server.identifyHandler = (req, res) => held.push(res);
    const button = '#grid [data-identify="salon"]';
    await page.click(button);
    await until(() => held.length === 1, 'the request');
    await until(async () => (await page.getAttribute(button, 'aria-busy')) === 'true', 'busy');
    await page.click(button);
    held[0].writeHead(200, { 'Content-Type': 'application/json' }).end('{"confirmed":true,"seconds":10}');
    await until(async () => (await line(page)) === 'Salon : Clignote pendant 10 s', 'the line');
    assert.equal(await page.getAttribute(button, 'aria-busy'), null);
    assert.equal(h.server.identifyRequests.length, 1, 'the press while busy asked again');
    await page.clock.runFor(9000);
    assert.equal(await line(page), 'Salon : Clignote pendant 10 s');
    await page.clock.runFor(1100);
    await until(async () => (await line(page)) === null, 'the line gone');
    await clean();
  });

  test('the line follows a change of language', async () => {
    const { page, clean } = await h.open({ locale: 'fr-CA', document: siteDocument() });
    await page.click('#grid [data-identify="salon"]');
    await until(async () => (await line(page)) === 'Salon : Clignote pendant 10 s', 'the line');
    await page.click('#lang');
    await until(async () => (await line(page)) === 'Salon: Flashing for 10 s', 'the line in English');
    await clean();
  });
});

describe('the keyboard', () => {
  // Presses Tab until the focus is on `selector`; fails after `most` presses.
  async function tabTo(page, selector, most = 80) {
    for (let i = 0; i < most; i++) {
      await page.keyboard.press('Tab');
      if (await page.evaluate((s) => document.activeElement === document.querySelector(s), selector)) return;
    }
    assert.fail(`Tab never reached ${selector}`);
  }

  for (const [view, init, selector, key] of [
    ['cards', [], '#grid [data-identify="chambre"]', 'Space'],
    ['table', [{ content: tableView }], '#table [data-identify="chambre"]', 'Enter'],
  ]) {
    test(`Tab reaches the button and ${key} identifies, the focus staying on it (${view})`, async () => {
      const { page, clean } = await h.open({ locale: 'en-CA', document: siteDocument(), init });
      await page.waitForSelector(selector);
      await tabTo(page, selector);
      await page.keyboard.press(key);
      await until(async () => (await line(page)) === 'Chambre: Flashing for 10 s', 'the line');
      assert.equal(h.server.identifyRequests.length, 1);
      assert.ok(await page.evaluate((s) => document.activeElement === document.querySelector(s), selector),
        'the focus left the button');
      await clean();
    });
  }
});

describe('accessibility', () => {
  async function violations(page) {
    await holdAnimations(page);
    return seriousViolations(page);
  }

  for (const [name, locale, init, where] of [
    ['cards, one busy and the line shown', 'fr-CA', [], '#grid'],
    ['the table, one busy and the line shown', 'en-CA', [{ content: tableView }], '#table'],
  ]) {
    test(`axe finds no serious or critical violation: ${name}`, async () => {
      const { page, clean } = await h.open({ locale, document: siteDocument(), init });
      h.server.identifyAnswer = { confirmed: false };
      await page.click(`${where} [data-identify="salon"]`);
      await until(async () => (await line(page)) !== null, 'the line');
      h.server.identifyHandler = () => {};
      await page.click(`${where} [data-identify="chambre"]`);
      await until(async () => (await page.getAttribute(`${where} [data-identify="chambre"]`, 'aria-busy')) === 'true',
        'busy');
      assert.deepEqual(await violations(page), []);
      await clean();
    });
  }
});
