// The comparison with a list of the controllers expected: the page's own
// export opened again beside a changed network, the summary, the missing
// cards and rows, the changed marks, "Only differences", the export's list
// column, forgetting and a reload, every bad file's message with the kept
// list left alone, both languages, values from the file as text, and axe.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { holdAnimations, seriousViolations } from './axe.mjs';
import { homeDocument, siteDocument, siteHealth } from './fixtures.mjs';
import { expectText, settle, startHarness, until } from './harness.mjs';
import { device } from './server.mjs';


let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

async function download(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#exportCsv')]);
  const chunks = [];
  for await (const chunk of await file.createReadStream()) chunks.push(chunk);
  return Buffer.concat(chunks);
}

const choose = (page, name, content) => page.setInputFiles('#listFile',
  { name, mimeType: 'text/csv', buffer: Buffer.isBuffer(content) ? content : Buffer.from(content, 'utf8') });

// The site a visit later: Salon at another address, the pre-2.0 controller
// renamed and updated, Atelier and Garage gone, Cuisine new; Chambre as it was.
function laterDocument() {
  const doc = homeDocument();
  const [salon, chambre, , terrasse] = doc.devices;
  salon.ip = '192.168.1.50';
  terrasse.name = 'WLED-Patio';
  terrasse.version = '0.15.0';
  doc.devices = [salon, chambre, terrasse, device({ name: 'Cuisine', instance: 'cuisine._corvalite._tcp.local',
    host: 'cuisine.local', ip: '192.168.1.60', version: '2.1.0', mac: 'A4:CF:12:0B:1C:40' })];
  return doc;
}

const cards = (page) => page.$$eval('#grid .card', (all) => all.map((c) => ({
  name: c.querySelector('.name').textContent,
  missing: c.classList.contains('missing'),
  badge: c.querySelector('.badge').textContent,
  rows: [...c.querySelectorAll('dd')].map((dd) => dd.textContent),
  was: [...c.querySelectorAll('.was')].map((w) => w.textContent),
})));
const cardNames = async (page) => (await cards(page)).map((c) => c.name);
const rows = (page) => page.$$eval('#table tbody tr:not(.spacer)', (all) => all.map((r) => ({
  cls: r.className,
  cells: [...r.cells].map((c) => c.textContent),
})));
const state = (page) => page.evaluate(() => ({
  shown: !document.getElementById('compare').hidden,
  summary: document.getElementById('compareSummary').textContent,
  error: document.getElementById('compareError').textContent,
  stored: localStorage.getItem('expected'),
}));

const summaryFr = '3 sur 5 attendus trouvés · 2 manquants · 1 hors de la liste · 2 modifiés';
const summaryEn = '3 of 5 expected found · 2 missing · 1 not on the list · 2 changed';

// The table's columns before the List one, all chosen: the rows below read
// each of them.
const everyColumn = { content: `localStorage.setItem('columns', '${JSON.stringify(['online', 'name', 'badge', 'ip',
  'host', 'version', 'leds', 'mac', 'product', 'signal', 'uptime', 'restarts', 'problems'])}');` };

// Opens the page on the home network, exports it, then opens it again on the
// later network with that export chosen as the list.
async function visitAgain(options = {}) {
  options = { ...options, init: [everyColumn, ...(options.init ?? [])] };
  const first = await h.open({ document: homeDocument(), ...options });
  const exported = await download(first.page);
  await first.clean();
  await h.closePages();
  const later = await h.open({ document: laterDocument(), ...options });
  await choose(later.page, 'site.csv', exported);
  await until(async () => (await state(later.page)).summary !== '', 'the summary');
  return { ...later, exported };
}

describe('a list opened', () => {
  test('the page\'s own export, opened a visit later: summary, missing cards, changed marks, count', async () => {
    const { page, clean } = await visitAgain();
    assert.deepEqual(await state(page), { shown: true, summary: summaryFr, error: '', stored: (await state(page)).stored });
    assert.deepEqual(await cards(page), [
      { name: 'Salon', missing: false, badge: 'Corvalite 2.0',
        rows: ['192.168.1.50liste : 192.168.1.40', 'salon.local', '2.1.0', '300', 'A4:CF:12:0B:1C:2D'],
        was: ['liste : 192.168.1.40'] },
      { name: 'Chambre', missing: false, badge: 'Corvalite 2.0',
        rows: ['192.168.1.41:8080', 'chambre.local', '2.1.0', '144', 'A4:CF:12:0B:1C:2E'], was: [] },
      { name: 'Corvalite-Patio', missing: false, badge: 'Pré-2.0',
        rows: ['192.168.1.42', '0.15.0liste : 0.14.4', '60', 'a4cf120b1c2f'],
        was: ['liste : Corvalite-Terrasse', 'liste : 0.14.4'] },
      { name: 'Cuisine', missing: false, badge: 'Corvalite 2.0',
        rows: ['192.168.1.60', 'cuisine.local', '2.1.0', 'A4:CF:12:0B:1C:40'], was: [] },
      // After the devices, dimmed, with what the list holds.
      { name: 'Atelier', missing: true, badge: 'Attendu, non trouvé', rows: [], was: [] },
      { name: 'Garage', missing: true, badge: 'Attendu, non trouvé',
        rows: ['192.168.1.43', '2.0.3', 'A4:CF:12:0B:1C:30'], was: [] },
    ]);
    assert.equal(await page.locator('#grid .card.missing a, #grid .card.missing button').count(), 0);
    assert.equal(await page.locator('#grid .card.missing').first().evaluate((c) => getComputedStyle(c).opacity), '0.5');
    // Missing entries are not devices: not counted, never sent to the tool.
    await expectText(page, '#count', '4 appareils');
    await settle(page, h.server);
    assert.deepEqual(h.server.sweepRequests, []);
    assert.ok(h.server.devicesRequests.every((r) => r.method === 'GET'));

    // The search finds them too.
    await page.fill('#q', 'garage');
    assert.deepEqual(await cardNames(page), ['Garage']);
    await page.fill('#q', '1c:30');
    assert.deepEqual(await cardNames(page), ['Garage']);
    await page.fill('#q', 'patio');
    assert.deepEqual(await cardNames(page), ['Corvalite-Patio']);
    await page.fill('#q', '');

    // The table: the same, missing rows after the found ones, whatever the sort.
    await page.click('#viewTable');
    await page.click('#table th.c-name button');
    const table = await rows(page);
    assert.deepEqual(table.map((r) => [r.cls, r.cells[1]]), [
      ['', 'Chambre'], ['', 'Corvalite-Patioliste : Corvalite-Terrasse'], ['', 'Cuisine'], ['', 'Salon'],
      ['off missing', 'Atelier'], ['off missing', 'Garage'],
    ]);
    assert.deepEqual(table[5].cells, ['non', 'Garage', 'Attendu, non trouvé', '192.168.1.43', '', '2.0.3', '', 'A4:CF:12:0B:1C:30', '',
      '', '', '', '']);
    assert.equal(table[3].cells[3], '192.168.1.50liste : 192.168.1.40');
    assert.equal(table[1].cells[5], '0.15.0liste : 0.14.4');
    await clean();
  });

  test('"Only differences" shows the missing, new and changed; the export carries the list column', async () => {
    const { page, clean } = await visitAgain();
    await page.check('#onlyDiff');
    assert.deepEqual(await cardNames(page), ['Salon', 'Corvalite-Patio', 'Cuisine', 'Atelier', 'Garage']);
    await page.click('#viewTable');
    assert.deepEqual((await rows(page)).map((r) => r.cells[1].split('liste')[0]),
      ['Salon', 'Corvalite-Patio', 'Cuisine', 'Atelier', 'Garage']);
    // With the search as well.
    await page.fill('#q', 'a4:cf:12:0b:1c:2');
    assert.deepEqual((await rows(page)).map((r) => r.cells[1].split('liste')[0]), ['Salon']);
    await page.fill('#q', '');
    const exported = (await download(page)).toString('utf8');
    assert.equal(exported, '\uFEFF' + [
      'En ligne;Nom;Type;IP;Port;Hôte;Version;mise à jour disponible;DEL;MAC;Produit;Vu la dernière fois;Signal (%);RSSI (dBm);Canal;Point d\'accès;Allumé depuis (s);Redémarrages;Décrochages;Problèmes;Liste',
      'oui;Salon;Corvalite 2.0;192.168.1.50;80;salon.local;2.1.0;non;300;A4:CF:12:0B:1C:2D;;;;;;;;;;;modifié',
      'oui;Corvalite-Patio;Pré-2.0;192.168.1.42;80;wled-0b1c2f;0.15.0;non;60;a4cf120b1c2f;;;;;;;;;;;modifié',
      'oui;Cuisine;Corvalite 2.0;192.168.1.60;80;cuisine.local;2.1.0;non;;A4:CF:12:0B:1C:40;;;;;;;;;;;nouveau',
      'non;Atelier;;;;;;;;;;;;;;;;;;;manquant',
      'non;Garage;;192.168.1.43;;;2.0.3;;;A4:CF:12:0B:1C:30;;;;;;;;;;;manquant',
    ].join('\r\n') + '\r\n');
    await page.uncheck('#onlyDiff');
    const whole = (await download(page)).toString('utf8').split('\r\n');
    assert.equal(whole[2], 'oui;Chambre;Corvalite 2.0;192.168.1.41;8080;chambre.local;2.1.0;non;144;A4:CF:12:0B:1C:2E;;;;;;;;;;;trouvé');
    await clean();
  });

  test('the list survives a reload; "Forget the list" brings the page back as without one', async () => {
    const { page, clean } = await visitAgain();
    const kept = (await state(page)).stored;
    assert.ok(kept.includes('Garage'));
    await page.reload();
    await until(async () => (await state(page)).summary === summaryFr, 'the summary after the reload');
    assert.equal((await state(page)).stored, kept);
    assert.equal((await cardNames(page)).length, 6);

    await page.click('#forgetList');
    assert.deepEqual(await state(page), { shown: false, summary: '', error: '', stored: null });
    assert.deepEqual(await cardNames(page), ['Salon', 'Chambre', 'Corvalite-Patio', 'Cuisine']);
    assert.equal(await page.locator('.was').count(), 0);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'listFile');
    const header = (await download(page)).toString('utf8').split('\r\n')[0];
    assert.equal(header, '\uFEFFEn ligne;Nom;Type;IP;Port;Hôte;Version;mise à jour disponible;DEL;MAC;Produit;Vu la dernière fois;Signal (%);RSSI (dBm);Canal;Point d\'accès;Allumé depuis (s);Redémarrages;Décrochages;Problèmes');
    await page.reload();
    await until(async () => (await cardNames(page)).length === 4, 'the devices after the reload');
    assert.equal((await state(page)).shown, false);
    await clean();
  });

  test('in English: the control, the summary, the marks and the export', async () => {
    const { page, clean } = await visitAgain({ locale: 'en-US' });
    assert.equal(await page.locator('label.file').textContent(), 'Compare with a list…');
    assert.equal((await state(page)).summary, summaryEn);
    const all = await cards(page);
    assert.deepEqual(all[0].was, ['list: 192.168.1.40']);
    assert.equal(all.at(-1).badge, 'Expected, not found');
    assert.equal(await page.locator('#forgetList').textContent(), 'Forget the list');
    assert.equal(await page.locator('label:has(#onlyDiff)').textContent(), 'Only differences');
    const lines = (await download(page)).toString('utf8').split('\r\n');
    assert.equal(lines[0].split(',').at(-1), 'List');
    assert.deepEqual(lines.slice(1, -1).map((l) => l.split(',').at(-1)), ['changed', 'found', 'changed', 'new', 'missing', 'missing']);
    // And back to French at a switch.
    await page.click('#lang');
    assert.equal((await state(page)).summary, summaryFr);
    assert.equal(await page.locator('label.file').textContent(), 'Comparer à une liste…');
    assert.deepEqual((await cards(page))[0].was, ['liste : 192.168.1.40']);
    await clean();
  });

  test('another spreadsheet\'s list: its values shown as text, formulas written back quoted', async () => {
    const doc = homeDocument();
    const { page, clean } = await h.open({ document: doc, locale: 'en-US' });
    const list = 'Device name,IP address,Comment,MAC address\n' +
      '"<img src=x onerror=""window.__injected=1"">",10.0.0.1,x,\n' +
      '=1+2,10.0.0.2,,\n' +
      'salon,,,\n';
    await choose(page, 'site.csv', list);
    await until(async () => (await state(page)).summary !== '', 'the summary');
    assert.equal((await state(page)).summary, '1 of 3 expected found · 2 missing · 4 not on the list · 0 changed');
    const missing = (await cards(page)).filter((c) => c.missing).map((c) => [c.name, c.rows]);
    assert.deepEqual(missing, [['<img src=x onerror="window.__injected=1">', ['10.0.0.1']], ['=1+2', ['10.0.0.2']]]);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    assert.equal(await page.locator('#grid img').count(), 0);
    const lines = (await download(page)).toString('utf8').split('\r\n');
    assert.equal(lines.at(-2), "no,'=1+2,,10.0.0.2,,,,,,,,,,,,,,,,,missing");
    await clean();
  });
});

describe('bad files', () => {
  const cases = [
    ['not CSV', 'photo.csv', Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13]),
      "Ce fichier n'est pas un fichier CSV : choisissez une liste enregistrée au format CSV.",
      'This file is not a CSV file: choose a list saved as CSV.'],
    ['over 2 MB', 'big.csv', Buffer.alloc(2 * 1024 * 1024 + 1, 'a'),
      'Ce fichier dépasse 2 Mo : une liste en CSV tient dans moins.',
      'This file is over 2 MB: a list saved as CSV fits in less.'],
    ['over 20,000 rows', 'long.csv', 'MAC\n' + 'aa:bb\n'.repeat(20001),
      'Cette liste a plus de 20 000 lignes.', 'This list has more than 20,000 rows.'],
    ['no usable column', 'rooms.csv', 'Emplacement;Étage\nCuisine;1\n',
      'Aucune colonne utilisable : une des 10 premières lignes doit nommer une colonne MAC, Nom ou IP.',
      'No usable column: one of the first 10 lines must name a MAC, Name or IP column.'],
    ['empty', 'empty.csv', '', 'Le fichier est vide.', 'The file is empty.'],
    ['unreadable', 'gone.csv', 'Nom;IP\nSalon;1.2.3.4\n',
      "Ce fichier n'a pas pu être lu.", 'This file could not be read.'],
  ];
  // A file the browser cannot read (moved or locked after it was chosen).
  const unreadable = { content: `
    const read = Blob.prototype.arrayBuffer;
    Blob.prototype.arrayBuffer = function () {
      return this.name === 'gone.csv' ? Promise.reject(new DOMException('gone', 'NotReadableError')) : read.call(this);
    };` };

  test('each gets its message in both languages, and the kept list stays as it was', async () => {
    const { page, clean } = await h.open({ document: laterDocument(), init: [unreadable] });
    for (const [what, name, content, fr, en] of cases) {
      // With no list yet: the message alone.
      await choose(page, name, content);
      await until(async () => (await state(page)).error !== '', `${what}: the message`);
      assert.deepEqual(await state(page), { shown: true, summary: '', error: fr, stored: null }, what);
      assert.equal(await page.locator('#compareSummary').isVisible(), false);
      assert.equal(await page.locator('#grid .card').count(), 4, what);
    }
    await choose(page, 'site.csv', 'Nom;MAC\nSalon;a4cf120b1c2d\nGarage;A4:CF:12:0B:1C:30\n');
    await until(async () => (await state(page)).summary !== '', 'the good list read');
    const good = await state(page);
    assert.deepEqual({ ...good, stored: null }, { shown: true, summary: '1 sur 2 attendus trouvés · 1 manquant · 3 hors de la liste · 0 modifié', error: '', stored: null });
    for (const [what, name, content, fr, en] of cases) {
      await choose(page, name, content);
      await until(async () => (await state(page)).error !== '', `${what}: the message`);
      assert.deepEqual(await state(page), { ...good, error: fr + ' La liste déjà chargée est gardée.' }, what);
      assert.deepEqual((await cards(page)).map((c) => c.missing), [false, false, false, false, true], what);
      await page.click('#lang');
      assert.equal((await state(page)).error, en + ' The list already loaded is kept.', what);
      await page.click('#lang');
      // A good file clears the message.
      await choose(page, 'site.csv', 'Nom;MAC\nSalon;a4cf120b1c2d\nGarage;A4:CF:12:0B:1C:30\n');
      await until(async () => (await state(page)).error === '', `${what}: the message cleared`);
    }
    await clean();
  });
});

describe('a list beside the health document', () => {
  // Salon as listed (it needs attention); Chambre listed with older firmware;
  // Bureau (it needs attention) listed at another address, found by its name;
  // Réserve never found. The six other devices are not on the list.
  const list = 'Nom;IP;MAC;Version\n' +
    'Salon;192.168.1.40;A4:CF:12:0B:1C:2D;2.1.0\n' +
    'Chambre;192.168.1.41;A4:CF:12:0B:1C:2E;2.0.3\n' +
    'Bureau;192.168.1.51;;2.1.0\n' +
    'Réserve;10.0.0.9;A4:CF:12:0B:1C:99;2.0.0\n';
  const attentionNames = ['Salon', 'Corvalite-Terrasse', 'Cuisine', 'cuisine', 'Bureau', 'Entrée', 'Garage'];
  const cases = {
    fr: {
      locale: 'fr-CA', separator: ';', attention: '7 à vérifier', count: '8 appareils', listedAs: 'liste : ',
      summary: '3 sur 4 attendus trouvés · 1 manquant · 6 hors de la liste · 2 modifiés',
      header: 'En ligne;Nom;Type;IP;Port;Hôte;Version;mise à jour disponible;DEL;MAC;Produit;Vu la dernière fois;' +
        'Signal (%);RSSI (dBm);Canal;Point d\'accès;Allumé depuis (s);Redémarrages;Décrochages;Problèmes;Liste',
      salonTail: '32;-82;6;AA:BB:CC:00:11:22;95;3;0;Redémarre · Wi-Fi faible;trouvé',
      words: { no: 'non', found: 'trouvé', missing: 'manquant', added: 'nouveau', changed: 'modifié' },
    },
    en: {
      locale: 'en-CA', separator: ',', attention: '7 need attention', count: '8 devices', listedAs: 'list: ',
      summary: '3 of 4 expected found · 1 missing · 6 not on the list · 2 changed',
      header: 'Online,Name,Type,IP,Port,Host,Version,update available,LEDs,MAC,Product,Last seen,' +
        'Signal (%),RSSI (dBm),Channel,Access point,Uptime (s),Restarts,Dropouts,Problems,List',
      salonTail: '32,-82,6,AA:BB:CC:00:11:22,95,3,0,Restarting · Weak Wi-Fi,found',
      words: { no: 'no', found: 'found', missing: 'missing', added: 'new', changed: 'changed' },
    },
  };
  const attention = (page) => page.evaluate(() => [...document.querySelectorAll('#attention button')]
    .map((b) => [b.textContent, b.getAttribute('aria-pressed')]));
  const notes = (page) => page.$$eval('#grid .card', (all) => all.map((c) => c.querySelector('.note') !== null));
  const healthCells = (page) => page.$$eval('#table tbody tr:not(.spacer)', (all) => all.map((r) =>
    [r.className, ...['c-name', 'c-signal', 'c-uptime', 'c-restarts', 'c-problems'].map((c) => r.querySelector('.' + c).textContent)]));
  const lines = async (page) => (await download(page)).toString('utf8').replace(/^\uFEFF/, '').split('\r\n').slice(0, -1);

  for (const [lang, c] of Object.entries(cases)) {
    test(`both at once: the summaries, the attention left to devices, missing rows without health, the columns (${lang})`, async () => {
      const { page, clean } = await h.open({ locale: c.locale, document: siteDocument(), health: siteHealth() });
      await until(async () => (await attention(page)).length === 1, 'the health read');
      await choose(page, 'site.csv', list);
      await until(async () => (await state(page)).summary !== '', 'the summary');
      assert.equal((await state(page)).summary, c.summary);
      // The missing entry is no device: neither counted nor in need of attention.
      assert.deepEqual(await attention(page), [[c.attention, 'false']]);
      await expectText(page, '#count', c.count);

      // Cards: Bureau has both its line and its mark; the missing card neither.
      const all = await cards(page);
      const withNote = await notes(page);
      const bureau = all.findIndex((k) => k.name === 'Bureau');
      assert.deepEqual([withNote[bureau], all[bureau].was], [true, [c.listedAs + '192.168.1.51']]);
      assert.deepEqual([all.at(-1).name, all.at(-1).missing, withNote.at(-1), all.at(-1).was], ['Réserve', true, false, []]);

      // The table: the health columns for the devices, empty cells for the missing row.
      await page.click('#viewTable');
      const table = await healthCells(page);
      assert.equal(table.length, 10);
      assert.deepEqual(table.at(-1), ['off missing', 'Réserve', '', '', '', '']);
      assert.notEqual(table.find((r) => r[1] === 'Salon')[5], '');
      await page.click('#viewCards');

      // The export: existing columns, the health ones, the list's last.
      const s = c.separator;
      const whole = await lines(page);
      assert.equal(whole[0], c.header);
      assert.equal(whole.length, 11);
      assert.equal(whole[1].split(s).slice(12).join(s), c.salonTail);
      assert.equal(whole.at(-1), [c.words.no, 'Réserve', '', '10.0.0.9', '', '', '2.0.0', '', '', 'A4:CF:12:0B:1C:99', '', '',
        ...Array(8).fill(''), c.words.missing].join(s));

      // The attention filter leaves the missing entry out; with "Only
      // differences" as well, the devices that both keep.
      await page.click('#attention button');
      assert.deepEqual(await cardNames(page), attentionNames);
      await page.check('#onlyDiff');
      const both = attentionNames.filter((n) => n !== 'Salon');
      assert.deepEqual(await cardNames(page), both);
      const kept = await lines(page);
      assert.equal(kept[0], c.header);
      assert.deepEqual(kept.slice(1).map((l) => [l.split(s)[1], l.split(s).at(-1)]),
        both.map((n) => [n, n === 'Bureau' ? c.words.changed : c.words.added]));
      // Only differences alone: the missing entry again, after the devices.
      await page.click('#attention button');
      assert.deepEqual(await cardNames(page), ['Chambre', 'Atelier', ...both, 'Réserve']);
      assert.deepEqual(await attention(page), [[c.attention, 'false']]);
      await clean();
    });
  }
});

describe('accessibility', () => {
  test('axe finds no serious or critical violation with a list, in both views, and with a message', async () => {
    const { page, clean } = await visitAgain();
    await choose(page, 'rooms.csv', 'Emplacement\nCuisine\n');
    await until(async () => (await state(page)).error !== '', 'the message');
    await holdAnimations(page);
    const run = () => seriousViolations(page);
    assert.deepEqual(await run(), []);
    await page.click('#viewTable');
    assert.deepEqual(await run(), []);
    await clean();
  });
});
