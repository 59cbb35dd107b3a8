// Large devices documents and the measurements taken on the page with them,
// shared by scale.test.mjs (which asserts bounds) and bench_render.mjs
// (which prints the figures).
import crypto from 'node:crypto';
import { device } from './server.mjs';

// n devices in the mix a large installation sends: a quarter pre-2.0, some
// offline, some without an address yet, names to escape, ports other than 80.
export function bigDocument(n) {
  const devices = [];
  for (let i = 0; i < n; i++) {
    const legacy = i % 4 === 3;
    const name = legacy ? `WLED-Strip ${i}` : `Salon <${i}> & "Cuisine"`;
    const instance = `${name}._${legacy ? 'wled' : 'corvalite'}._tcp.local`;
    devices.push(device({
      id: instance.toLowerCase(),
      name,
      instance,
      service: legacy ? 'wled' : 'corvalite',
      host: legacy ? `wled-${i.toString(16)}` : `controller-${i}.local`,
      ip: i % 25 === 7 ? '' : `10.${(i >> 8) & 255}.${i & 255}.${(i * 7) & 255}`,
      port: i % 10 === 1 ? 81 : 80,
      version: i % 9 === 5 ? '' : `2.${i % 4}.${i % 10}`,
      mac: `a4:cf:12:${(i >> 8).toString(16).padStart(2, '0')}:${(i & 255).toString(16).padStart(2, '0')}:7e`,
      leds: i % 13 === 0 ? 0 : 30 + i,
      online: i % 6 !== 5,
    }));
  }
  return { devices, interfaces: ['Ethernet (10.0.0.2)', 'Wi-Fi (10.0.0.3)'], lastScan: Date.now(), scanning: false };
}

// A script that keeps, before the page loads, a list of `n` controllers
// expected (as the page keeps one in local storage) made from `doc`: each
// device's shown name, IP, MAC and version, every tenth at another IP; every
// twentieth entry, and those past the document's end, a controller not found.
export function expectedList(doc, n) {
  const entries = [];
  for (let i = 0; i < n; i++) {
    const d = doc.devices[i];
    if (!d || i % 20 === 19) {
      entries.push([`Réserve ${i}`, `10.200.${(i >> 8) & 255}.${i & 255}`, `b4:00:00:00:${(i >> 8).toString(16)}:${(i & 255).toString(16)}`, '2.0.0']);
    } else {
      entries.push([d.name.replace(/^WLED-/, 'Corvalite-'), i % 10 === 0 ? '10.250.0.1' : d.ip, d.mac, d.version]);
    }
  }
  return { content: `localStorage.setItem('expected', ${JSON.stringify(JSON.stringify(entries))});` };
}

// The health document for every device of `doc`, as the tool gives it for
// a large site: values for each, one device in fifty restarting, one in a
// hundred dropping out, one in twenty on a weak signal, one in a hundred
// short of memory, and one pair in a hundred sharing a name. `round` moves
// every uptime on, as a later cycle's read does.
export function bigHealth(doc, round = 0) {
  const at = doc.lastScan;
  const devices = doc.devices.map((d, i) => ({
    id: d.id, signal: 20 + (i * 7) % 80, rssi: -40 - (i * 7) % 50, channel: 1 + i % 11,
    bssid: `aa:bb:cc:00:${(i >> 8).toString(16).padStart(2, '0')}:${(i & 255).toString(16).padStart(2, '0')}`,
    uptime: 3600 + i * 13 + round * 30, heap: i % 100 === 3 ? 8000 : 60000 + i, restarts: i % 50 === 0 ? 1 + i % 4 : 0,
    lastRestart: i % 50 === 0 ? at - 60000 : null, dropouts: i % 100 === 7 ? 2 : 0, firstSeen: at - 3600000,
    checkedAt: at,
  }));
  const pick = (every, offset) => devices.filter((d, i) => i % every === offset);
  const restarting = pick(50, 0);
  const problems = [
    { key: 'restarting', ids: restarting.map((d) => d.id),
      devices: restarting.map((d) => ({ id: d.id, count: d.restarts, last: d.lastRestart })) },
    { key: 'dropping', ids: pick(100, 7).map((d) => d.id), devices: pick(100, 7).map((d) => ({ id: d.id, count: 2 })) },
    { key: 'weak-signal', ids: pick(20, 3).map((d) => d.id),
      devices: pick(20, 3).map((d) => ({ id: d.id, signal: d.signal, rssi: d.rssi, channel: d.channel })) },
    { key: 'low-memory', ids: pick(100, 3).map((d) => d.id), devices: pick(100, 3).map((d) => ({ id: d.id, bytes: 8000 })) },
    ...pick(100, 11).map((d, k) => ({ key: 'duplicate-name', ids: [d.id, devices[(k * 100 + 12) % devices.length].id],
      name: 'Salon' })),
  ];
  return { devices, problems };
}

// The document with one device in a hundred changed (its version), a
// different hundredth each round; the first screen holds one of them.
export function changed(doc, round) {
  const pick = (round * 7) % 100;
  return {
    ...doc,
    devices: doc.devices.map((d, i) => (i % 100 === pick ? { ...d, version: `3.${round}.${i}` } : d)),
  };
}

export const etagOf = (body) => '"' + crypto.createHash('sha256').update(body).digest('base64url').slice(0, 22) + '"';

// Before the page loads: window.__firstScreen, a promise of the wall-clock
// time (Unix ms) at which the first frame with a card in the grid has been
// drawn, and window.__wholeList, the same for the first frame whose cards
// know the list's length (the page may draw the head of a large document
// before the rest has come). Waiting on them costs the page nothing, unlike
// asking again and again.
export const timeFirstScreen = (selector = '#grid .card') => `
  const drawnWhen = (selector) => new Promise((resolve) => {
    const check = () => {
      if (!document.querySelector(selector)) return requestAnimationFrame(check);
      // Posted from the frame that shows the cards: runs once it is drawn.
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.timeOrigin + performance.now());
      channel.port2.postMessage(0);
    };
    requestAnimationFrame(check);
  });
  window.__firstScreen = drawnWhen('${selector}');
  window.__wholeList = drawnWhen(${selector === '#grid .card'
    ? `'#grid .card:not([aria-setsize="-1"])'` : `'${selector}'`});`;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The CPU time of the page's renderer process so far (every thread of it:
// the page's own, its worker, the compositor), in ms.
export async function cpuMeter(page) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const metric = async (name) => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === name).value * 1000;
  };
  return { process: () => metric('ProcessTime'), thread: () => metric('ThreadTime'), close: () => cdp.detach() };
}

// Opens the page, holds its first poll, then answers it with `doc`.
// Returns the page, `ms`: the wall time from the moment the last byte of the
// reply has been handed to the system to the first frame with cards drawn
// (the page may poll from a worker, out of reach of a test's hooks, hence
// the wall clock on both sides), and `cpu`: the CPU time the renderer
// spent from the release of the reply to that frame, which unlike `ms`
// does not grow while other processes hold the machine's cores, and
// `thread`: the part of it on the page's own thread; and `whole`, the wall
// time as `ms` to the first frame drawn from the whole document.
// options: selector (what a drawn list holds; cards by default), init
// (scripts run before the page's own) and health (the health document served).
export async function firstScreen(h, doc, options = {}) {
  const body = JSON.stringify(doc) + '\n';
  let release;
  const released = new Promise((r) => { release = r; });
  let sentAt;
  const opened = await h.open({
    holdFirstPoll: true,
    init: [{ content: timeFirstScreen(options.selector) }, ...(options.init ?? [])],
    health: options.health,
    devicesHandler: async (req, res) => {
      await released;
      // As the tool sends it: with its length.
      res.writeHead(200, { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(body) });
      res.end(body, () => { sentAt ??= performance.timeOrigin + performance.now(); });
    },
  });
  await opened.page.waitForLoadState('load');
  const cpu = await cpuMeter(opened.page);
  await sleep(200);  // the page at rest before the document comes
  const cpuBefore = await cpu.process();
  const threadBefore = await cpu.thread();
  release();
  const at = await opened.page.evaluate(() => window.__firstScreen);
  const spent = await cpu.process() - cpuBefore;
  const thread = await cpu.thread() - threadBefore;
  const wholeAt = await opened.page.evaluate(() => window.__wholeList);
  await cpu.close();
  return { ...opened, ms: at - sentAt, cpu: spent, thread, whole: wholeAt - sentAt };
}

// The main thread's CPU time (Chromium's ThreadTime: unlike the wall time of
// its tasks, it does not grow while other processes hold the cores) spent
// on each of `rounds` polls: the page polls on its own; each reply is held until the
// figure before it has been read, and the figure after is read once the
// page has had `settleMs` to parse, draw and paint. `reply(round, req)`
// gives { status, headers, body }. Also returns the same window's figure
// with no poll in it, the cost of the page at rest.
export async function pollCosts(h, page, rounds, reply, settleMs = 500) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send('Performance.enable');
  const busy = async () => {
    const { metrics } = await cdp.send('Performance.getMetrics');
    return metrics.find((m) => m.name === 'ThreadTime').value * 1000;
  };
  const idleBefore = await busy();
  await sleep(settleMs);
  const idle = await busy() - idleBefore;
  const costs = [];
  let round = 0;
  let done;
  let finished = new Promise((r) => { done = r; });
  h.server.devicesHandler = async (req, res) => {
    if (round >= rounds) {
      const r = reply(rounds - 1, req);
      res.writeHead(r.status, r.headers).end(r.body);
      return;
    }
    const r = reply(round++, req);
    const before = await busy();
    res.writeHead(r.status, r.headers).end(r.body);
    await sleep(settleMs);
    costs.push(await busy() - before);
    if (costs.length === rounds) done();
  };
  await finished;
  await cdp.detach();
  return { costs, idle };
}

// The time the page takes to answer a search (the input event, then the
// style and layout it causes), `rounds` times for each text in `texts`,
// cleared in between; and the cards shown for each text. `ms` is wall time
// measured in the page; `cpu` the page thread's CPU time per search or
// clearing, over all rounds of a text. `names` selects the names shown.
export async function searchCosts(page, texts, rounds, names = '#grid .name') {
  const cpu = await cpuMeter(page);
  const out = [];
  for (const text of texts) {
    const before = await cpu.thread();
    const result = await page.evaluate(async ({ text, rounds, selector }) => {
      const q = document.getElementById('q');
      const type = (value) => {
        q.value = value;
        const t0 = performance.now();
        q.dispatchEvent(new Event('input', { bubbles: true }));
        void document.body.offsetHeight;
        return performance.now() - t0;
      };
      const times = [];
      const cleared = [];
      let names = [];
      for (let i = 0; i < rounds; i++) {
        times.push(type(text));
        names = [...document.querySelectorAll(selector)].map((n) => n.textContent);
        cleared.push(type(''));
      }
      return { text, times, cleared, names };
    }, { text, rounds, selector: names });
    result.cpu = (await cpu.thread() - before) / (2 * rounds);
    out.push(result);
  }
  await cpu.close();
  return out;
}

// Scrolls the page from top to bottom, two window heights at a time (the
// page draws a window height beyond each edge), and returns every card
// seen: [position in the list, name], in list order.
export function sweep(page) {
  return page.evaluate(async () => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const seen = new Map();
    for (let y = 0; ; y += 2 * window.innerHeight) {
      window.scrollTo(0, y);
      await frame();
      for (const c of document.querySelectorAll('#grid .card')) {
        seen.set(Number(c.getAttribute('aria-posinset')), c.querySelector('.name').textContent);
      }
      if (window.scrollY + window.innerHeight >= document.documentElement.scrollHeight - 1) break;
    }
    return [...seen].sort((a, b) => a[0] - b[0]);
  });
}

export const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];

export const stats = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms  p95 ${at(0.95).toFixed(1)} ms  ` +
    `min ${sorted[0].toFixed(1)} ms  max ${sorted[sorted.length - 1].toFixed(1)} ms  (${sorted.length} samples)`;
};
