// Saves the page as a person sees it once the tool has found `cards`
// controllers and has their details (the first scan and its info pass), in
// real time: the page polls from a worker, which a virtual clock would not
// wait for. Used by scripts/lab --screenshot, inside the tool's namespace.
//   node screenshot.mjs URL FILE.png CARDS [LOCALE]
import { launchBrowser } from './browser.mjs';

const [url, file, cards, locale = 'en-US'] = process.argv.slice(2);
const browser = await launchBrowser();
try {
  const page = await browser.newPage({ locale, viewport: { width: 1280, height: 900 } });
  await page.goto(url);
  // A scan has ended (its time is shown), the list is whole, and every card
  // drawn has its address and the rows the info pass gives.
  await page.waitForFunction((wanted) => {
    const shown = [...document.querySelectorAll('#grid .card')];
    return document.getElementById('status').textContent !== '' &&
      shown.length >= Math.min(wanted, 24) &&
      shown.every((card) => !card.querySelector('.pulse') && card.querySelectorAll('.rows dt').length >= 3);
  }, Number(cards), { timeout: 60000, polling: 200 });
  // One more frame, so that the last cards drawn are painted.
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await page.screenshot({ path: file, fullPage: true });
} finally {
  await browser.close();
}
