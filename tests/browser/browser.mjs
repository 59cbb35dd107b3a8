// Debian's Chromium, headless, with nothing running in the background that
// could reach out of the test. Playwright starts it on a fresh temporary
// profile (its own --user-data-dir) and removes that when it closes; each
// test then opens a context of its own, with its own storage.
import { chromium } from 'playwright-core';

export const chromiumPath = process.env.CORVALITE_CHROMIUM || '/usr/bin/chromium';

export function launchBrowser() {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync',
    ],
  });
}
