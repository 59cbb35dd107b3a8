// Accessibility and look: axe-core finds no serious or critical violation in
// any of the page's states, the controls work from the keyboard with a
// visible focus that polls do not take away, and reduced motion stops the
// animations. The states checked with axe are also saved as screenshots.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, afterEach, before, describe, test } from 'node:test';
import { seriousViolations } from './axe.mjs';
import { cardsDocument, homeDocument, networkDocument, scanTime } from './fixtures.mjs';
import { nextPoll, startHarness, until } from './harness.mjs';
import { device, emptyDocument } from './server.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const screenshots = process.env.CORVALITE_SCREENSHOTS || path.resolve(here, '../../build/dev/screenshots');

let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

// axe-core on the page's resting look, under its stopped clock: transitions
// are taken to their end, and the pulses stopped at full strength, where a
// reader waiting for the text sees it.
async function restingViolations(page) {
  await page.evaluate(() => {
    // Element by element: a subtree query can miss animations not yet started.
    for (const el of document.querySelectorAll('*')) {
      for (const a of el.getAnimations()) {
        if (a instanceof CSSTransition) {
          a.finish();
        } else {
          a.pause();
          a.currentTime = 0;
        }
      }
    }
  });
  return seriousViolations(page, { fakeClock: true });
}

// Devices found by address next to one found by multicast DNS.
function byAddressDocument() {
  const doc = homeDocument();
  doc.devices.push(
    device({ id: '10.1.2.7.address', name: 'Entrepôt', ip: '10.1.2.7', version: '2.1.0', leds: 240 }),
    device({ id: '10.1.2.8.address', name: 'WLED-Quai', service: 'wled', ip: '10.1.2.8', online: false }));
  return doc;
}

// Opens the panel, adds the targets and waits for their sweeps' result.
function sweepPanel(...targets) {
  return async (page) => {
    await page.click('#offer');
    for (const target of targets) {
      await page.fill('#target', target);
      await page.press('#target', 'Enter');
      await until(async () => (await page.locator('#sweep .busy').count()) === 0, 'the sweep answered');
    }
    await until(async () => (await page.locator('#sweepResult').textContent()).length > 0, 'the result');
  };
}

// Opens the panel on a network check with findings and waits until they are shown.
async function networkPanel(page) {
  h.server.network = networkDocument();
  await page.click('#offer');
  await until(async () => (await page.locator('#netFindings li').count()) > 0, 'the findings');
}

// Ends a cycle that found nothing, with findings in its network check, and
// waits for the empty state to point to them.
async function emptyWithFindings(page) {
  h.server.network = networkDocument();
  h.server.document = { ...emptyDocument(), lastScan: scanTime + 25000 };
  await nextPoll(page);
  await until(async () => (await page.locator('#empty .net-open').count()) === 1, 'the pointer to the check');
}

describe('accessibility', () => {
  const narrow = { width: 390, height: 844 };
  // [name, locale, document, viewport, then (page) => action before the check]
  const states = [
    ['fr-devices', 'fr-CA', homeDocument(), null, null],
    ['en-devices', 'en-CA', homeDocument(), null, null],
    ['fr-devices-copied', 'fr-CA', homeDocument(), null, (page) => page.click('button.copy')],
    ['fr-edge-cases', 'fr-CA', cardsDocument(), null, null],
    ['fr-empty', 'fr-CA', { ...emptyDocument(), lastScan: scanTime }, null, null],
    ['en-empty', 'en-CA', { ...emptyDocument(), lastScan: scanTime, interfaces: ['Ethernet (192.168.1.10)'] }, null, null],
    ['fr-searching', 'fr-CA', { ...emptyDocument(), scanning: true }, null, null],
    ['en-devices-narrow', 'en-CA', homeDocument(), narrow, null],
    ['fr-empty-narrow', 'fr-CA', { ...emptyDocument(), lastScan: scanTime }, narrow, null],
    // The panel open, with a target listed, a sweep's result, and cards found by address.
    ['fr-sweep', 'fr-CA', byAddressDocument(), null, sweepPanel('10.1.2.0/24', '192.168.5.7')],
    ['en-sweep-narrow', 'en-CA', byAddressDocument(), narrow, sweepPanel('10.1.2.0/24')],
    // The panel opened from the empty state, with the field's error.
    ['fr-sweep-error', 'fr-CA', { ...emptyDocument(), lastScan: scanTime }, null, async (page) => {
      await page.click('#empty button.offer');
      await page.fill('#target', '127.0.0.1');
      await page.press('#target', 'Enter');
    }],
    // The panel open on a network check with findings, and the empty state pointing to one.
    ['fr-network', 'fr-CA', homeDocument(), null, networkPanel],
    ['en-network', 'en-CA', homeDocument(), null, networkPanel],
    ['en-network-narrow', 'en-CA', homeDocument(), narrow, networkPanel],
    ['fr-empty-network', 'fr-CA', { ...emptyDocument(), lastScan: scanTime }, null, emptyWithFindings],
    ['en-empty-network', 'en-CA', { ...emptyDocument(), lastScan: scanTime }, null, emptyWithFindings],
  ];
  for (const [name, locale, document, viewport, action] of states) {
    test(`no serious violation: ${name}`, async () => {
      // A stopped clock keeps the toast up for the check and the picture.
      const { page, clean } = await h.open({ locale, document, viewport: viewport ?? undefined, clock: true });
      if (action) await action(page);
      assert.deepEqual(await restingViolations(page), []);
      fs.mkdirSync(screenshots, { recursive: true });
      await page.screenshot({ path: path.join(screenshots, `${name}.png`), fullPage: true, animations: 'disabled' });
      await clean();
    });
  }

  test('live regions announce the count and the toast', async () => {
    const { page, clean } = await h.open({ document: homeDocument() });
    const live = await page.evaluate(() => ['count', 'toast'].map((id) => {
      const el = document.getElementById(id);
      return [id, el.getAttribute('aria-live'), el.textContent];
    }));
    assert.deepEqual(live, [['count', 'polite', '4 appareils'], ['toast', 'polite', '']]);
    await page.click('button.copy');
    assert.equal(await page.locator('#toast').textContent(), 'IP copiée');
    await clean();
  });
});

describe('keyboard', () => {
  const focused = (page) => page.evaluate(() => {
    const el = document.activeElement;
    const style = getComputedStyle(el);
    return {
      what: el.id || `${el.tagName.toLowerCase()}.${el.className.split(' ').pop()} ${el.getAttribute('data-ip') ?? el.getAttribute('href') ?? el.getAttribute('data-target') ?? el.getAttribute('data-name')}`,
      outline: `${style.outlineStyle} ${style.outlineColor}`,
    };
  });

  test('every control is reached with Tab in order, with a visible focus, and works', async () => {
    const { page, clean } = await h.open({ document: homeDocument(), clock: true });
    const order = [
      'lang', 'scan', 'q', 'legacy', 'offer', 'viewCards', 'viewTable', 'exportCsv', 'listFile', 'backup',
      'a.small http://192.168.1.40/', 'button.copy 192.168.1.40', 'button.identify Salon',
      'a.small http://192.168.1.41:8080/', 'button.copy 192.168.1.41', 'button.identify Chambre',
      'a.small http://192.168.1.42/', 'button.copy 192.168.1.42',
    ];
    for (const want of order) {
      await page.keyboard.press('Tab');
      const got = await focused(page);
      assert.equal(got.what, want);
      assert.equal(got.outline, 'solid rgb(255, 179, 64)', `focus ring on ${want}`);
    }
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#toast').textContent(), 'IP copiée');
    await page.focus('#legacy');
    await page.keyboard.press('Space');
    assert.equal(await page.isChecked('#legacy'), false);
    await page.focus('#lang');
    await page.keyboard.press('Enter');
    assert.equal(await page.locator('#lang').textContent(), 'FR');
    await clean();
  });

  test('the panel opens and works from the keyboard, in order, with a visible focus', async () => {
    const { page, clean } = await h.open({
      document: homeDocument(), clock: true, init: [{ content: `localStorage.setItem('targets', '["10.1.2.0/24"]')` }],
    });
    const tab = async (want) => {
      await page.keyboard.press('Tab');
      const got = await focused(page);
      assert.equal(got.what, want);
      assert.equal(got.outline, 'solid rgb(255, 179, 64)', `focus ring on ${want}`);
    };
    await page.focus('#legacy');
    await tab('offer');
    await page.keyboard.press('Enter');
    assert.equal(await page.getAttribute('#offer', 'aria-expanded'), 'true');
    await tab('viewCards');
    await tab('viewTable');
    await tab('exportCsv');
    await tab('listFile');
    await tab('backup');
    await tab('sweepNet');
    await page.keyboard.press('Enter');
    await until(() => h.server.sweepRequests.some((r) => r.body === '[]'), 'the sweep of this network');
    // Stop is in the order only while the sweep runs.
    await until(() => page.locator('#sweepStop').isDisabled(), 'the sweep answered');
    await tab('target');
    await page.keyboard.type('10.1.3.0/24');
    await page.keyboard.press('Enter');
    await until(() => h.server.sweepRequests.some((r) => r.body === '["10.1.3.0/24"]'), 'the sweep of the target added');
    await tab('addTarget');
    await tab('button.small 10.1.2.0/24');
    await tab('button.small 10.1.3.0/24');
    await tab('sweepAgain');
    await tab('a.small http://192.168.1.40/');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('Enter');
    assert.deepEqual(await page.$$eval('#targets .target', (t) => t.map((e) => e.textContent)), ['10.1.2.0/24']);
    await page.focus('#offer');
    await page.keyboard.press('Space');
    assert.equal(await page.locator('#sweep').isVisible(), false);
    await clean();
  });

  test('a poll does not take the focus away from a card control', async () => {
    const { page, clean } = await h.open({ document: homeDocument(), clock: true });
    await page.focus('button.copy[data-ip="192.168.1.41"]');
    await nextPoll(page);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-ip')), '192.168.1.41');

    // The cards change: the same device's button keeps the focus.
    const changed = homeDocument();
    changed.devices.unshift(device({ name: 'Aaa', ip: '192.168.1.39' }));
    changed.devices[2].version = '2.2.0';
    h.server.document = changed;
    await nextPoll(page);
    assert.equal(await page.locator('#grid .card').count(), 6);
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-ip')), '192.168.1.41');
    await clean();
  });
});

describe('motion', () => {
  const animationOf = (page, selector) =>
    page.evaluate((sel) => getComputedStyle(document.querySelector(sel)).animationName, selector);
  const hiddenToastOffset = (page) =>
    page.evaluate(() => new DOMMatrix(getComputedStyle(document.getElementById('toast')).transform).m42);

  for (const [reducedMotion, want] of [
    ['no-preference', { spinner: 'spin', pending: 'pulse', logo: 'pulse', toastOffset: 20 }],
    ['reduce', { spinner: 'none', pending: 'none', logo: 'none', toastOffset: 0 }],
  ]) {
    test(`animations with ${reducedMotion}`, async () => {
      const { page, clean } = await h.open({
        reducedMotion,
        document: { ...emptyDocument(), scanning: true, devices: [device({ name: 'Atelier', ip: '', service: 'wled' })] },
      });
      const pending = await animationOf(page, '#grid .pulse');
      await page.uncheck('#legacy');  // hides the one card: the empty state shows its logo, scan running
      const got = {
        spinner: await animationOf(page, '#scan .spinner'),
        pending,
        logo: await animationOf(page, '#empty .logo'),
        toastOffset: await hiddenToastOffset(page),
      };
      assert.deepEqual(got, want);
      await clean();
    });
  }
});
