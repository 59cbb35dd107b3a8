// Measures how long the device page takes to render a devices document of
// 500 devices in headless Chromium: the page's script rebuilding every card,
// plus the style and layout work the browser does before it can paint.
// A measurement, not a pass/fail test:
//   node tests/browser/bench_render.mjs [devices] [rounds]
// Needs the page_reply program (CORVALITE_PAGE_REPLY, default build/dev).
import { device } from './server.mjs';
import { startHarness } from './harness.mjs';

const count = Number(process.argv[2] ?? 500);
const rounds = Number(process.argv[3] ?? 40);
const warmup = 5;

function bigDocument(n) {
  const devices = [];
  for (let i = 0; i < n; i++) {
    const legacy = i % 4 === 3;
    const name = legacy ? `WLED-Strip ${i}` : `Salon <${i}> & "Cuisine"`;
    devices.push(device({
      name,
      instance: `${name}._${legacy ? 'wled' : 'corvalite'}._tcp.local`,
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

// Times every animation-frame callback of the page, with the style and
// layout work it causes (forced right after it), into window.__frames.
const timeFrames = `
  window.__frames = [];
  const raf = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => raf((t) => {
    const t0 = performance.now();
    callback(t);
    void document.body.offsetHeight;
    window.__frames.push(performance.now() - t0);
  });`;

// In the page: each round makes render() rebuild every card (the language
// button switches every label, so no card's mark-up stays the same), then
// asks for the layout so that the browser does its style and layout work
// at once instead of at the next frame. The cards past the first frame's
// share come in the following frames, timed the same way.
async function measure({ rounds: n, warmup: w, expected }) {
  const lang = document.getElementById('lang');
  const grid = document.getElementById('grid');
  const first = [];
  const later = [];
  const whole = [];
  for (let i = 0; i < n + w; i++) {
    window.__frames.length = 0;
    const t0 = performance.now();
    lang.click();
    void grid.offsetHeight;
    const t1 = performance.now();
    while (grid.children.length < expected) await new Promise((r) => setTimeout(r, 2));
    const t2 = performance.now();
    if (i < w) continue;
    first.push(t1 - t0);
    later.push(...window.__frames);
    whole.push(t2 - t0);
  }
  return { first, later, whole, cards: grid.children.length };
}

const stats = (times) => {
  const sorted = [...times].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return `median ${at(0.5).toFixed(1)} ms  p95 ${at(0.95).toFixed(1)} ms  ` +
    `min ${sorted[0].toFixed(1)} ms  max ${sorted[sorted.length - 1].toFixed(1)} ms  (${sorted.length} samples)`;
};

const h = await startHarness();
try {
  const { page } = await h.open({ document: bigDocument(count), init: [{ content: timeFrames }] });
  const { first, later, whole, cards } = await page.evaluate(measure, { rounds, warmup, expected: count });
  console.log(`render of a ${count}-device document (${cards} cards), ${rounds} rounds, headless Chromium:`);
  console.log(`  render, up to the first frame: ${stats(first)}`);
  if (later.length) console.log(`  each later frame:              ${stats(later)}`);
  console.log(`  until the last card is in:     ${stats(whole)}`);
  console.log(`  load average: ${(await import('node:os')).loadavg().map((l) => l.toFixed(2)).join(' ')}`);
} finally {
  await h.close();
}
