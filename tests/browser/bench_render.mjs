// Measures the device page with large devices documents in headless
// Chromium. A measurement, not a pass/fail test (scale.test.mjs asserts
// bounds on the same figures):
//   node tests/browser/bench_render.mjs [devices] [poll devices] [rounds] [list rows]
// (defaults 10000, 5000, 10 and 0); with list rows, every page opened keeps
// a list of that many controllers expected (expectedList), compared with
// the devices. Prints:
// - first screen: from the arrival of a document of `devices` devices to the
//   first frame with cards drawn, in wall time and in the renderer's CPU
//   time (which does not grow while other processes hold the cores); then
//   to the first frame drawn from the whole document;
// - poll: the page thread's CPU time for one poll at `poll devices`
//   devices, with 1 % of them changed; for one answered 304 (ETag
//   unchanged); for one with the same document and no ETag; and for the
//   same span at rest;
// - search over `devices` devices: the input event with the style and
//   layout it causes (wall time, and the page thread's CPU time), for a
//   text that finds one device deep in the list, one that finds three
//   devices in four, and clearing it;
// - language switch: every label of the cards shown changes;
// - the table view: its first screen at `devices` devices (renderer CPU
//   time, beside the cards' above), a search in the table sorted by name
//   (page thread CPU per search or clearing), and a poll at `poll devices`
//   with 1 % changed in the table sorted by version (page thread CPU);
// - with a health document for all `devices` devices (GET /api/health): the
//   first screen (renderer CPU), a search (page thread CPU), and one read
//   of that document after a cycle (page thread CPU, from the end of the
//   cycle's poll to the read drawn, less the same span at rest), in the
//   cards and in the table sorted by problems.
// Needs the page_reply program (CORVALITE_PAGE_REPLY, default build/dev).
import os from 'node:os';
import { startHarness } from './harness.mjs';
import { bigDocument, bigHealth, changed, etagOf, expectedList, firstScreen, pollCosts, searchCosts, stats } from './scale.mjs';

const count = Number(process.argv[2] ?? 10000);
const pollCount = Number(process.argv[3] ?? 5000);
const rounds = Number(process.argv[4] ?? 10);
const listRows = Number(process.argv[5] ?? 0);
const json = (doc) => JSON.stringify(doc) + '\n';
const ok = (body, extra = {}) => ({ status: 200, headers: { 'Content-Type': 'application/json', ...extra }, body });

const h = await startHarness();
try {
  const big = bigDocument(count);
  if (listRows > 0) {
    const list = expectedList(big, listRows);
    const open = h.open;
    h.open = (options = {}) => open({ ...options, init: [list, ...(options.init ?? [])] });
  }
  console.log(`device page, headless Chromium, ${os.cpus().length} cores, load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}` +
    (listRows > 0 ? `, a list of ${listRows} expected` : ''));

  const first = [];
  const firstCpu = [];
  const wholeList = [];
  for (let i = 0; i < Math.max(3, Math.ceil(rounds / 2)); i++) {
    const { ms, cpu, whole } = await firstScreen(h, big);
    first.push(ms);
    firstCpu.push(cpu);
    wholeList.push(whole);
    await h.closePages();
  }
  console.log(`first screen, ${count} devices, wall:    ${stats(first)}`);
  console.log(`  renderer CPU time until then:         ${stats(firstCpu)}`);
  console.log(`  whole list drawn, wall:               ${stats(wholeList)}`);

  const base = bigDocument(pollCount);
  const { page } = await h.open({ document: base });
  const change = await pollCosts(h, page, rounds, (round) => ok(json(changed(base, round + 1))));
  console.log(`poll, ${pollCount} devices, 1 % changed:     ${stats(change.costs)}`);
  const same = json(changed(base, rounds));
  const tag = etagOf(same);
  const notModified = await pollCosts(h, page, rounds + 1, (round, req) => (req.headers['if-none-match'] === tag
    ? { status: 304, headers: { ETag: tag }, body: '' } : ok(same, { ETag: tag })));
  console.log(`poll, ${pollCount} devices, 304:             ${stats(notModified.costs.slice(1))}`);
  const unchanged = await pollCosts(h, page, rounds, () => ok(same));
  console.log(`poll, ${pollCount} devices, same, no ETag:   ${stats(unchanged.costs)}`);
  console.log(`the same span at rest:                  ${stats([change.idle, notModified.idle, unchanged.idle])}`);
  await h.closePages();

  const { page: searchPage } = await h.open({ document: big });
  const deep = big.devices[count - 7].host;
  const found = await searchCosts(searchPage, [deep, 'salon'], rounds);
  for (const { text, times, cleared, names, cpu } of found) {
    console.log(`search ${JSON.stringify(text)} over ${count} (${names.length} cards drawn), wall: ${stats(times)}`);
    console.log(`  and clearing it, wall:                 ${stats(cleared)}`);
    console.log(`  page thread CPU per search or clearing: ${cpu.toFixed(1)} ms`);
  }
  const switches = await searchPage.evaluate(async (n) => {
    const lang = document.getElementById('lang');
    const times = [];
    for (let i = 0; i < n; i++) {
      const t0 = performance.now();
      lang.click();
      void document.body.offsetHeight;
      times.push(performance.now() - t0);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    }
    return times;
  }, rounds);
  console.log(`language switch, ${count} devices:       ${stats(switches)}`);
  await h.closePages();

  const tableView = { content: "localStorage.setItem('view', 'table');" };
  const sorted = (key) => ({ content: `localStorage.setItem('sort', '${key}');` });
  const rows = '#table tbody tr:not(.spacer)';
  const tableCpu = [];
  for (let i = 0; i < Math.max(3, Math.ceil(rounds / 2)); i++) {
    tableCpu.push((await firstScreen(h, big, { selector: rows, init: [tableView] })).cpu);
    await h.closePages();
  }
  console.log(`table, first screen, renderer CPU:      ${stats(tableCpu)}`);
  const { page: tablePage } = await h.open({ document: big, init: [tableView, sorted('name:asc')] });
  for (const { text, names, cpu } of await searchCosts(tablePage, [deep, 'salon'], rounds, `${rows} td.c-name`)) {
    console.log(`table by name, search ${JSON.stringify(text)} (${names.length} rows drawn), page thread CPU per search or clearing: ${cpu.toFixed(1)} ms`);
  }
  await h.closePages();
  const { page: pollPage } = await h.open({ document: base, init: [tableView, sorted('version:asc')] });
  const tablePoll = await pollCosts(h, pollPage, rounds, (round) => ok(json(changed(base, round + 1))));
  console.log(`table by version, poll, ${pollCount} devices, 1 % changed: ${stats(tablePoll.costs)} (at rest ${tablePoll.idle.toFixed(1)} ms)`);

  const health = bigHealth(big);
  const healthCpu = [];
  for (let i = 0; i < Math.max(3, Math.ceil(rounds / 2)); i++) {
    healthCpu.push((await firstScreen(h, big, { health })).cpu);
    await h.closePages();
  }
  console.log(`with health, first screen, renderer CPU: ${stats(healthCpu)}`);
  const { page: healthPage } = await h.open({ document: big, health });
  for (const { text, names, cpu } of await searchCosts(healthPage, [deep, 'salon'], rounds)) {
    console.log(`with health, search ${JSON.stringify(text)} (${names.length} cards drawn), page thread CPU per search or clearing: ${cpu.toFixed(1)} ms`);
  }
  await h.closePages();
  for (const [what, init] of [['cards', []], ['table by problems', [tableView, sorted('problems:asc')]]]) {
    const { page: readPage } = await h.open({ document: big, health, init });
    const reads = await healthReads(readPage, big, Math.ceil(rounds / 2));
    console.log(`with health, one read after a cycle (${what}), page thread CPU: ${stats(reads)}`);
    await h.closePages();
  }
} finally {
  await h.close();
}

// The page thread's CPU time for each of `n` health reads of `big`'s
// health: each round ends a cycle (lastScan moves) and serves a health document with every uptime
// moved on (the info pass has ended: the first read after lastScan moved
// gets it); the span runs from before that poll to 500 ms after the read,
// less the same span at rest.
async function healthReads(page, big, n) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'ThreadTime').value * 1000;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (check) => { while (!check()) await sleep(20); };
  const out = [];
  for (let round = 1; round <= n; round++) {
    const doc = { ...big, lastScan: big.lastScan + round * 30000 };
    const reads = h.server.healthRequests.length;
    const idleBefore = await busy();
    await sleep(4000);
    const idle = await busy() - idleBefore;
    h.server.health = bigHealth(doc, round);
    const before = await busy();
    const start = Date.now();
    h.server.document = doc;
    await until(() => h.server.healthRequests.length > reads);
    await sleep(500);
    const spent = await busy() - before;
    out.push(spent - idle * (Date.now() - start) / 4000);
  }
  await cdp.detach();
  return out;
}
