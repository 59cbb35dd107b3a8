// axe-core in the page, run by the test (evaluated outside the page's policy).
import fs from 'node:fs';
import { createRequire } from 'node:module';

const axeSource = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// The parts dimmed by design, below text contrast: offline cards and the footer.
export const dimmedCards = '.card.off, #foot';

// Stops the page's animations at their start, where the pulses are at full
// strength, as a reader waiting for the text sees them.
export async function holdAnimations(page) {
  await page.evaluate(() => {
    for (const a of document.getAnimations()) {
      a.pause();
      a.currentTime = 0;
    }
  });
}

// The serious and critical violations axe-core finds in the page, each as
// "impact id: targets"; colour contrast is not counted inside `dimmed` (a
// selector). axe paces itself with timers: under a stopped fake clock
// (fakeClock), the clock is moved on in steps of 5 ms while it runs, far below
// the toast's 1400 ms.
export async function seriousViolations(page, { dimmed = dimmedCards, fakeClock = false } = {}) {
  await page.evaluate(axeSource);
  let done = false;
  const run = page.evaluate(async (dimmedBy) => {
    const result = await window.axe.run(document, { resultTypes: ['violations'] });
    const isDimmed = (n) => document.querySelector(n.target[0])?.closest(dimmedBy);
    return result.violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical')
      .map((v) => ({ ...v, nodes: v.nodes.filter((n) => v.id !== 'color-contrast' || !isDimmed(n)) }))
      .filter((v) => v.nodes.length > 0)
      .map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  }, dimmed).finally(() => { done = true; });
  while (fakeClock && !done) await page.clock.runFor(5);
  return run;
}
