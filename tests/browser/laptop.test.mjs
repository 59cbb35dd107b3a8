// The table on a laptop and on a desktop: 40 controllers and a site list,
// at 1280 × 800 and 1920 × 1080, in both languages. The page never scrolls
// sideways; the table scrolls in its own box with its header row and Name
// column in place; the column chooser; a cut cell's whole text; the update
// tag and the list's value on a changed row; the List column and its sort;
// the other device named in a problem line; the offline count; a toolbar
// that holds still; axe.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, afterEach, before, describe, test } from 'node:test';
import { seriousViolations } from './axe.mjs';
import { scanTime } from './fixtures.mjs';
import { startHarness, until } from './harness.mjs';
import { device } from './server.mjs';


let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

const long = 'Salle polyvalente du rez-de-chaussée côté jardin';
const ipOf = (k) => '10.77.0.' + (10 + k);

// 40 controllers: Loge 1 to 34 and six the tests look at. Loge B and Loge C
// hold one IP; two named Foyer; Loge 7 runs older firmware; Loge 9 is
// offline; a long name.
function site() {
  const devices = [];
  for (let k = 1; k <= 34; k++) {
    devices.push(device({ id: 'loge-' + k, name: 'Loge ' + k, host: 'loge-' + k + '.local', ip: ipOf(k),
      version: k === 7 ? '2.1.0' : '2.1.3', leds: 60, mac: 'A4:CF:12:00:00:' + String(k).padStart(2, '0'),
      online: k !== 9 }));
  }
  devices.push(
    device({ id: 'loge-b', name: 'Loge B', ip: '10.77.0.60', version: '2.1.3', mac: 'A4:CF:12:00:01:0B' }),
    device({ id: 'loge-c', name: 'Loge C', ip: '10.77.0.60', version: '2.1.3', mac: 'A4:CF:12:00:01:0C' }),
    device({ id: 'foyer-1', name: 'Foyer', ip: '10.77.0.19', version: '2.1.3', mac: 'A4:CF:12:00:02:01' }),
    device({ id: 'foyer-2', name: 'Foyer', ip: '10.77.0.61', version: '2.1.3', mac: 'A4:CF:12:00:02:02' }),
    device({ id: 'long', name: long, ip: '10.77.0.62', version: '2.1.3', mac: 'A4:CF:12:00:03:01' }),
    device({ id: 'new-1', name: 'Régie', ip: '10.77.0.63', version: '2.1.3', mac: 'A4:CF:12:00:04:01' }));
  return { devices, interfaces: ['Ethernet (10.77.0.2)'], lastScan: scanTime, scanning: false };
}

function health() {
  const entry = (d, k) => ({ id: d.id, signal: 50 + (k % 40), rssi: -60, channel: 1 + (k % 11), bssid: null,
    uptime: 3600 * k, heap: 50000, restarts: 0, lastRestart: null, dropouts: 0, firstSeen: scanTime, checkedAt: scanTime });
  return {
    devices: site().devices.map(entry),
    problems: [
      { key: 'duplicate-name', ids: ['foyer-1', 'foyer-2'], name: 'Foyer' },
      { key: 'shared-address', ids: ['loge-b', 'loge-c'], ip: '10.77.0.60' },
    ],
  };
}

// The site list as kept: every Loge, Loge 3 listed at another IP, Loge 7
// listed with the newer firmware, and two entries not found.
function listed() {
  const entries = site().devices.filter((d) => d.id !== 'new-1').map((d) => [d.name, d.ip, d.mac, d.version]);
  entries[2][1] = '10.77.0.99';
  entries[6][3] = '2.1.3';
  entries.push(['Coulisse', '10.77.0.70', 'A4:CF:12:00:09:01', '2.1.3'], ['Cintres', '10.77.0.71', '', '2.1.3']);
  return JSON.stringify(entries);
}

const withList = { content: `localStorage.setItem('expected', ${JSON.stringify(listed())});` };
const tableView = { content: "localStorage.setItem('view', 'table');" };
const sizes = [{ width: 1280, height: 800 }, { width: 1920, height: 1080 }];
const locales = { fr: 'fr-CA', en: 'en-CA' };
const words = {
  fr: { changedIp: 'modifié : IP', changedVersion: 'modifié : version', found: 'trouvé', missing: 'manquant',
    newOne: 'nouveau', listedIp: 'liste : 10.77.0.99', tag: 'mise à jour disponible', offline: '· 1 hors ligne',
    count: '39 appareils', sharedIp: 'IP partagée avec Loge C', sharedName: 'Nom partagé avec 10.77.0.61',
    columns: 'Colonnes', mac: 'MAC' },
  en: { changedIp: 'changed: IP', changedVersion: 'changed: version', found: 'found', missing: 'missing',
    newOne: 'new', listedIp: 'list: 10.77.0.99', tag: 'update available', offline: '· 1 offline',
    count: '39 devices', sharedIp: 'IP shared with Loge C', sharedName: 'Name shared with 10.77.0.61',
    columns: 'Columns', mac: 'MAC' },
};

async function open(lang, viewport, init = [tableView, withList]) {
  const opened = await h.open({ locale: locales[lang], viewport, document: site(), health: health(), init });
  await until(async () => (await opened.page.locator('#compareSummary').textContent()) !== '', 'the comparison');
  await until(async () => (await opened.page.locator('#attention button').count()) === 1, 'the health read');
  return opened;
}

const headers = (page) => page.$$eval('#table thead th', (ths) => ths.map((th) => th.className.replace('c-', '')));
const rowOf = (page, name) => page.evaluate((n) => {
  const row = [...document.querySelectorAll('#table tbody tr:not(.spacer)')]
    .find((r) => r.querySelector('.c-name [title]:not(button)').textContent.startsWith(n));
  return row && Object.fromEntries([...row.cells].map((td) => [td.className.split(' ')[0].replace('c-', ''),
    { text: td.textContent, title: td.title, cut: td.classList.contains('cut'), tab: td.tabIndex }]));
}, name);

for (const lang of ['fr', 'en']) {
  const w = words[lang];
  for (const viewport of sizes) {
    describe(`${viewport.width} × ${viewport.height}, ${lang}`, () => {
      test('the page never scrolls sideways; the header row and the Name column stay while the box scrolls', async () => {
        const { page, clean } = await open(lang, viewport);
        const sideways = () => page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        if (process.env.CORVALITE_SCREENSHOTS && viewport.width === 1280) {
          fs.mkdirSync(process.env.CORVALITE_SCREENSHOTS, { recursive: true });
          await page.screenshot({ path: `${process.env.CORVALITE_SCREENSHOTS}/table-1280-list-${lang}.png` });
        }
        assert.ok(await sideways() <= 0, `table: ${await sideways()} px too wide`);
        // The default columns, the List one with a list loaded.
        assert.deepEqual(await headers(page), ['name', 'ip', 'version', 'signal', 'uptime', 'restarts', 'problems', 'list']);
        const fits = await page.evaluate(() => {
          const box = document.getElementById('tableView');
          return box.scrollWidth <= box.clientWidth;
        });
        assert.equal(fits, true, 'the default columns fit without sideways scrolling');
        // Every column chosen: wider than the box, which scrolls both ways.
        await page.evaluate(() => localStorage.setItem('columns', JSON.stringify(['online', 'name', 'badge', 'ip', 'host',
          'version', 'leds', 'mac', 'product', 'signal', 'uptime', 'restarts', 'problems', 'list'])));
        await page.reload();
        await until(async () => (await headers(page)).length === 14, 'every column');
        const places = () => page.evaluate(() => ({
          head: document.querySelector('#table thead th.c-ip').getBoundingClientRect().top,
          name: document.querySelector('#table tbody tr:not(.spacer) td.c-name').getBoundingClientRect().left,
          firstRow: document.querySelector('#table tbody tr:not(.spacer)').getAttribute('aria-rowindex'),
        }));
        const still = await places();
        await page.evaluate(async () => {
          const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
          const box = document.getElementById('tableView');
          box.scrollTop = 600;
          await frame();
          box.scrollLeft = box.scrollWidth;
          await frame();
        });
        const moved = await places();
        assert.ok(await page.evaluate(() => document.getElementById('tableView').scrollTop > 0), 'scrolled down');
        assert.equal(moved.head, still.head, 'the header row stays');
        assert.equal(moved.name, still.name, 'the Name column stays');
        assert.ok(await page.evaluate(() => {
          const box = document.getElementById('tableView');
          return box.scrollLeft > 0 || box.scrollWidth <= box.clientWidth;
        }), 'scrolled sideways when wider than its box');
        assert.ok(await sideways() <= 0, 'the page itself still never scrolls sideways');
        await page.click('#viewCards');
        assert.ok(await sideways() <= 0, 'cards');
        if (process.env.CORVALITE_SCREENSHOTS && viewport.width === 1280) {
          await page.screenshot({ path: `${process.env.CORVALITE_SCREENSHOTS}/cards-1280-list-${lang}.png` });
        }
        await clean();
      });

      test('the list in the table: the List column and its sort, the tag and the listed value, cut cells, partners', async () => {
        const { page, clean } = await open(lang, viewport);
        // A changed IP and a changed version say what changed; both values show whole.
        const loge3 = await rowOf(page, 'Loge 3');
        assert.equal(loge3.list.text, w.changedIp);
        assert.ok(loge3.ip.text.includes(w.listedIp) && !loge3.ip.cut, JSON.stringify(loge3.ip));
        const loge7 = await rowOf(page, 'Loge 7');
        assert.equal(loge7.list.text, w.changedVersion);
        const visible = await page.evaluate(() => {
          const row = [...document.querySelectorAll('#table tbody tr:not(.spacer)')]
            .find((r) => r.querySelector('.c-name a').textContent === 'Loge 7');
          const cell = row.querySelector('.c-version').getBoundingClientRect();
          const inside = (el) => {
            const r = el.getBoundingClientRect();
            return r.width > 0 && r.left >= cell.left - 0.5 && r.right <= cell.right + 0.5 && r.bottom <= cell.bottom + 0.5;
          };
          return [row.querySelector('.tag').textContent, inside(row.querySelector('.tag')),
            row.querySelector('.was').textContent, inside(row.querySelector('.was'))];
        });
        assert.deepEqual(visible, [w.tag, true, lang === 'fr' ? 'liste : 2.1.3' : 'list: 2.1.3', true]);
        await page.evaluate(() => new Promise((resolve) => {
          const box = document.getElementById('tableView');
          box.scrollTop = box.scrollHeight;
          requestAnimationFrame(() => setTimeout(resolve, 0));
        }));
        assert.equal((await rowOf(page, 'Régie')).list.text, w.newOne);
        assert.equal((await rowOf(page, 'Coulisse')).list.text, w.missing);
        // Sorted by the List column: found, new, changed; the entries not found after the devices.
        await page.click('#table th.c-list button');
        const order = await page.$$eval('#table tbody tr:not(.spacer) td.c-list', (tds) => tds.map((td) => td.textContent));
        const rank = (s) => [w.found, w.newOne, 'changed', w.missing].findIndex((k) => s.startsWith(k) ||
          (k === 'changed' && (s === w.changedIp || s === w.changedVersion)));
        assert.deepEqual(order.map(rank), order.map(rank).slice().sort((a, b) => a - b), order.join());
        // A cut name: its whole text on hover (title) and on keyboard focus.
        const cut = await rowOf(page, 'Salle');
        assert.equal(cut.name.cut, true);
        assert.equal(cut.name.title, long);
        await page.focus('#table td.c-name.cut a');
        assert.equal(await page.locator('.cell-tip').textContent(), long);
        await until(() => page.locator('.cell-tip').isVisible(), 'the whole name under the cell');
        // The other device named, in the table and on the cards.
        assert.match((await rowOf(page, 'Loge B')).problems.text, /\(Loge C\)$/);
        assert.match((await rowOf(page, 'Foyer')).problems.text, /\(10\.77\.0\.61\)$/);
        await page.click('#viewCards');
        const notes = async (search) => {
          await page.fill('#q', search);
          return page.$$eval('#grid .card', (cards) => cards.map((c) => c.querySelector('.note')?.textContent));
        };
        assert.ok((await notes('Loge B')).includes(w.sharedIp));
        assert.ok((await notes('Foyer')).includes(w.sharedName));
        await clean();
      });

      test('the count and the offline count; the toolbar holds still', async () => {
        const { page, clean } = await open(lang, viewport, [withList]);
        assert.equal(await page.locator('#count').textContent(), w.count);
        assert.equal(await page.locator('#offlineCount').textContent(), w.offline);
        const boxes = () => page.$$eval('.toolbar > *:not(.break), .toolbar .list-tools > *', (els) => els.map((el) => {
          const r = el.getBoundingClientRect();
          return [el.id || el.className, Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];
        }));
        const listTop = () => page.evaluate(() => Math.round(document.getElementById('compare').getBoundingClientRect().top));
        // The field, the switch, the list's tools and the offer keep their
        // boxes; the count, whose text changes, its start; the attention
        // button, which comes and goes at the line's end, its line.
        const still = (all) => all.map((b) => (b[0] === 'counts' ? b.slice(0, 3).concat(b[4])
          : b[0] === 'attention' ? [b[0], b[2]] : b));
        const before = await boxes();
        const top = await listTop();
        for (const text of ['L', 'Loge 1', 'Foyer', 'zzz', '']) {
          await page.fill('#q', text);
          assert.deepEqual(still(await boxes()), still(before), `typing ${text}`);
          assert.equal(await listTop(), top, `typing ${text}: the list stays`);
        }
        // Switching views moves nothing either.
        await page.click('#viewTable');
        assert.deepEqual(still(await boxes()), still(before), 'the table view');
        await clean();
      });

      test('the column chooser, by keyboard, kept over a reload; the export keeps every column', async () => {
        const { page, clean } = await open(lang, viewport);
        await page.focus('#columnsButton');
        assert.equal(await page.locator('#columnsButton').textContent(), w.columns);
        await page.keyboard.press('Enter');
        assert.equal(await page.getAttribute('#columnsButton', 'aria-expanded'), 'true');
        await page.keyboard.press('Tab');
        // Tab on to the MAC box, which Space checks; Signal's unchecks.
        await page.focus('#columnsMenu input[data-key="mac"]');
        await page.keyboard.press('Space');
        await page.focus('#columnsMenu input[data-key="signal"]');
        await page.keyboard.press('Space');
        await page.focus('#columnsMenu input[data-key="list"]');
        await page.keyboard.press('Space');
        await page.keyboard.press('Escape');
        assert.equal(await page.locator('#columnsMenu').isVisible(), false);
        assert.equal(await page.evaluate(() => document.activeElement.id), 'columnsButton');
        const chosen = ['name', 'ip', 'version', 'mac', 'uptime', 'restarts', 'problems'];
        assert.deepEqual(await headers(page), chosen);
        await page.reload();
        await until(async () => (await headers(page)).length === chosen.length, 'the table after the reload');
        assert.deepEqual(await headers(page), chosen);
        // "Only differences" shows why each row is there, whatever the choice.
        await page.check('#onlyDiff');
        assert.deepEqual(await headers(page), chosen.concat('list'));
        const why = await page.$$eval('#table tbody tr:not(.spacer) td.c-list', (tds) => tds.map((td) => td.textContent));
        assert.ok(why.length > 0 && why.every((s) => s !== '' && s !== w.found), why.join());
        await page.uncheck('#onlyDiff');
        assert.deepEqual(await headers(page), chosen);
        const [file] = await Promise.all([page.waitForEvent('download'), page.click('#exportCsv')]);
        const chunks = [];
        for await (const chunk of await file.createReadStream()) chunks.push(chunk);
        const header = Buffer.concat(chunks).toString('utf8').replace(/^\uFEFF/, '').split('\r\n')[0];
        assert.equal(header.split(lang === 'fr' ? ';' : ',').length, 21, header);
        await clean();
      });
    });
  }
}

describe('accessibility', () => {
  test('axe finds no serious or critical violation in the table with its list and the chooser open', async () => {
    const { page, clean } = await open('fr', sizes[0]);
    await page.click('#columnsButton');
    // Offline rows and the footer are dimmed by design.
    assert.deepEqual(await seriousViolations(page, { dimmed: 'tr.off, #foot' }), []);
    await clean();
  });
});
