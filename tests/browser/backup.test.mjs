// "Back up…": the online controllers shown, each one's cfg.json and
// presets.json through POST /api/backup, 8 at a time, saved as one zip that
// the test opens: the files' bytes, the folders and manifest.csv in both
// languages, the search choosing what is saved, Cancel, the failures named,
// and axe.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { unzipSync } from '../../src/web/node_modules/fflate/esm/index.mjs';
import { seriousViolations } from './axe.mjs';
import { expectText, startHarness, until } from './harness.mjs';
import { device } from './server.mjs';


let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

// Bytes no text decoding keeps: a BOM, CR LF, a Latin-1 byte, a NUL.
const cfgBytes = Buffer.concat([Buffer.from('\uFEFF{"id":{"name":"Salle 3 été"},\r\n"x":"'), Buffer.from([0xe9, 0x00]),
  Buffer.from('"}')]);
const presetsBytes = Buffer.from(JSON.stringify({ 1: { n: 'Soirée ☀', bri: 128 } }) + '\n');
const lockedCfg = Buffer.from('{"locked":false}');

const salle = device({ id: 'salle', name: 'Salle 3 plafond', ip: '10.0.0.10', mac: 'A4:CF:12:0B:1C:2D', version: '2.1.0' });
const hall = device({ id: 'hall', name: '=Hall; "B"', ip: '10.0.0.11', mac: 'a4cf120b1c2e', version: '0.15.0' });
const gone = device({ id: 'gone', name: 'Gone', ip: '10.0.0.12', mac: 'a4cf120b1c2f', online: false });
const mute = device({ id: 'mute', name: 'CON', ip: '10.0.0.13', mac: 'a4cf120b1c30', version: '0.14.4' });
const documentOf = (devices) => ({ devices, interfaces: ['eth0 10.0.0.2'], lastScan: Date.now(), scanning: false });

// Answers as the tool would for the four devices above.
function answer(asked, res) {
  const bytes = { 'salle cfg.json': cfgBytes, 'salle presets.json': presetsBytes, 'hall cfg.json': lockedCfg };
  const refusals = { 'hall presets.json': 'locked', 'mute cfg.json': 'no answer', 'mute presets.json': 'no answer' };
  const key = asked.id + ' ' + asked.file;
  if (bytes[key]) {
    res.writeHead(200, { 'Content-Type': 'application/json', 'Cache-Control': 'no-store' }).end(bytes[key]);
  } else {
    res.writeHead(502, { 'Content-Type': 'text/plain; charset=utf-8' }).end((refusals[key] ?? 'bad reply') + '\n');
  }
}

// Presses "Back up…" and opens the zip it saves: { name, files: {path: Buffer} }.
async function backUp(page) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click('#backup')]);
  const chunks = [];
  for await (const chunk of await file.createReadStream()) chunks.push(chunk);
  const files = unzipSync(new Uint8Array(Buffer.concat(chunks)));
  // The folders' own entries aside: the files name their folders.
  return { name: file.suggestedFilename(),
    files: Object.fromEntries(Object.entries(files).filter(([k]) => !k.endsWith('/')).map(([k, v]) => [k, Buffer.from(v)])) };
}

const manifest = (zip) => zip.files['manifest.csv'].toString('utf8');

describe('the backup', () => {
  test('saves the online controllers shown, their bytes as sent, with folders and a manifest in both languages', async () => {
    const { page, clean } = await h.open({ document: documentOf([salle, hall, gone, mute]) });
    h.server.backupHandler = answer;
    await expectText(page, '#backup', 'Sauvegarder…');
    const zip = await backUp(page);

    assert.match(zip.name, /^corvalite-backup-\d{4}-\d{2}-\d{2}-\d{4}\.zip$/);
    assert.deepEqual(Object.keys(zip.files).sort(), [
      '=Hall; B (0B1C2E)/cfg.json', 'Salle 3 plafond (0B1C2D)/cfg.json', 'Salle 3 plafond (0B1C2D)/presets.json',
      'manifest.csv']);
    assert.deepEqual(zip.files['Salle 3 plafond (0B1C2D)/cfg.json'], cfgBytes);
    assert.deepEqual(zip.files['Salle 3 plafond (0B1C2D)/presets.json'], presetsBytes);
    assert.deepEqual(zip.files['=Hall; B (0B1C2E)/cfg.json'], lockedCfg);
    assert.equal(manifest(zip), '\uFEFF' + [
      'Nom;MAC;IP;Version;Dossier;cfg.json;presets.json',
      `Salle 3 plafond;A4:CF:12:0B:1C:2D;10.0.0.10;2.1.0;Salle 3 plafond (0B1C2D);${cfgBytes.length};${presetsBytes.length}`,
      `"'=Hall; ""B""";a4cf120b1c2e;10.0.0.11;0.15.0;"'=Hall; B (0B1C2E)";${lockedCfg.length};verrouillé`,
      '_CON;a4cf120b1c30;10.0.0.13;0.14.4;;pas de réponse;pas de réponse'.replace('_CON', 'CON'),
    ].join('\r\n') + '\r\n');
    // The offline controller is never asked; each online one for its two files, in order.
    assert.deepEqual(h.server.backupRequests.map((r) => r.id + ' ' + r.file).sort(), [
      'hall cfg.json', 'hall presets.json', 'mute cfg.json', 'mute presets.json', 'salle cfg.json', 'salle presets.json']);
    assert.deepEqual(Object.keys(h.server.backupRequests[0]).sort(), ['file', 'id']);
    await expectText(page, '#backupStatus',
      '1 contrôleur sur 3 sauvegardé en entier. Incomplets : =Hall; "B" (presets.json : verrouillé) ; ' +
      'CON (cfg.json : pas de réponse, presets.json : pas de réponse).');

    await page.click('#lang');
    await expectText(page, '#backup', 'Back up…');
    const english = await backUp(page);
    assert.equal(manifest(english).split('\r\n')[0], '\uFEFFName,MAC,IP,Version,Folder,cfg.json,presets.json');
    assert.equal(manifest(english).split('\r\n')[2],
      `"'=Hall; ""B""",a4cf120b1c2e,10.0.0.11,0.15.0,'=Hall; B (0B1C2E),${lockedCfg.length},locked`);
    await expectText(page, '#backupStatus',
      'Saved 1 of 3 controllers whole. Not whole: =Hall; "B" (presets.json: locked); ' +
      'CON (cfg.json: no answer, presets.json: no answer).');
    await clean();
  });

  test('the search chooses which controllers are saved', async () => {
    const { page, clean } = await h.open({ document: documentOf([salle, hall, gone, mute]), locale: 'en-CA' });
    h.server.backupHandler = answer;
    await page.fill('#q', 'plafond');
    const zip = await backUp(page);
    assert.deepEqual(Object.keys(zip.files).sort(), [
      'Salle 3 plafond (0B1C2D)/cfg.json', 'Salle 3 plafond (0B1C2D)/presets.json', 'manifest.csv']);
    assert.deepEqual([...new Set(h.server.backupRequests.map((r) => r.id))], ['salle']);
    await expectText(page, '#backupStatus', 'Saved 1 of 1 controller whole.');
    // Nothing online in the list shown: nothing asked, and the page says so.
    await page.fill('#q', 'gone');
    h.server.backupRequests = [];
    await page.click('#backup');
    await expectText(page, '#backupStatus', 'No online controller in the list shown.');
    assert.deepEqual(h.server.backupRequests, []);
    await clean();
  });

  test('asks 8 controllers at a time, the two files of each in turn, shows how far it is, and Cancel saves nothing', async () => {
    const many = Array.from({ length: 12 }, (_, i) => device({ id: 'c' + i, name: 'Ctl ' + i, ip: '10.0.1.' + i,
      mac: '02000000000' + i.toString(16), version: '2.1.0' }));
    // The page's own requests in flight (the browser may hold some back,
    // six to a host).
    const counting = () => {
      window.__inFlight = 0;
      window.__mostInFlight = 0;
      const fetch = window.fetch;
      window.fetch = function (input, init) {
        if (!String(input).includes('/api/backup')) return fetch.call(this, input, init);
        window.__mostInFlight = Math.max(window.__mostInFlight, ++window.__inFlight);
        const reply = fetch.call(this, input, init);
        const done = () => { window.__inFlight--; };
        reply.then(done, done);   // before the page reads the reply and asks again
        return reply;
      };
    };
    const { page, clean } = await h.open({ document: documentOf(many), locale: 'en-CA', init: [counting] });
    const held = [];
    const settingsIn = new Set();
    const early = [];
    h.server.backupHandler = (asked, res) => {
      if (asked.file === 'presets.json' && !settingsIn.has(asked.id)) early.push(asked.id);
      held.push({ asked, res });
    };
    const answerFirst = () => {
      const x = held.shift();
      if (x.asked.file === 'cfg.json') settingsIn.add(x.asked.id);
      x.res.writeHead(200, { 'Content-Type': 'application/json' }).end('{}');
    };
    let downloads = 0;
    page.on('download', () => { downloads++; });
    await page.click('#backup');
    await until(async () => (await page.evaluate(() => window.__inFlight)) === 8, '8 requests in flight');
    await expectText(page, '#backupStatus', 'Saved 0 of 12 controllers');
    assert.equal(await page.getAttribute('#backupStatus', 'aria-busy'), 'true');
    const saved = async () => Number((/^Saved (\d+) of 12 controllers$/.exec(await page.textContent('#backupStatus')) ?? [])[1]);
    await until(async () => {
      if (held.length > 0) answerFirst();
      return (await saved()) >= 3;
    }, '3 saved', 10000);
    assert.equal(await page.evaluate(() => window.__mostInFlight), 8);
    assert.deepEqual(early, []);

    await page.click('#backupCancel');
    await expectText(page, '#backupStatus', 'Backup cancelled: no file was saved.');
    assert.equal(await page.isHidden('#backupCancel'), true);
    assert.equal(await page.isEnabled('#backup'), true);
    while (held.length > 0) answerFirst();
    // A backup started after it runs whole: the next thing that happens is its download.
    h.server.backupHandler = (asked, res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end('{}');
    const zip = await backUp(page);
    assert.equal(Object.keys(zip.files).length, 12 * 2 + 1);
    assert.equal(downloads, 1);
    await clean();
  });

  test('axe finds no serious or critical violation while it runs and after it', async () => {
    const { page, clean } = await h.open({ document: documentOf([salle, hall, gone, mute]) });
    const run = () => seriousViolations(page);
    const held = [];
    h.server.backupHandler = (asked, res) => held.push({ asked, res });
    await page.click('#backup');
    await until(() => held.length === 3, 'three requests held');
    assert.deepEqual(await run(), []);
    h.server.backupHandler = answer;
    for (const x of held.splice(0)) answer(x.asked, x.res);
    await until(async () => (await page.getAttribute('#backupStatus', 'aria-busy')) === 'false', 'the end');
    assert.deepEqual(await run(), []);
    await clean();
  });
});
