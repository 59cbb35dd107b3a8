// What every browser test needs: one Chromium and one test server for the
// whole file, and a page per test in a context of its own (fresh storage),
// with every request that leaves the test server refused and recorded, and
// the page's script errors and Content-Security-Policy violations collected.
import assert from 'node:assert/strict';
import { kinds } from '../../src/web/page/messages.js';
import { launchBrowser } from './browser.mjs';
import { startServer } from './server.mjs';

export const pollMs = 1500;
export const toastMs = 1400;

export async function startHarness() {
  const server = await startServer();
  const browser = await launchBrowser();
  const contexts = [];

  // options: locale, reducedMotion, permissions, clock (install a fake clock
  // before the page loads), init (scripts run before the page's own),
  // document (the first devices document), devicesHandler, devicesHeaders
  // and etags (see server.mjs), network (the network check served), health
  // (the health document served),
  // holdFirstPoll (do not wait for the first poll's reply), viewport.
  async function open(options = {}) {
    server.reset();
    if (options.document) server.document = options.document;
    if (options.network) server.network = options.network;
    if (options.health) server.health = options.health;
    if (options.devicesHandler) server.devicesHandler = options.devicesHandler;
    if (options.devicesHeaders) server.devicesHeaders = options.devicesHeaders;
    if (options.etags) server.etags = true;
    const context = await browser.newContext({
      locale: options.locale ?? 'fr-CA',
      timezoneId: 'America/Toronto',
      reducedMotion: options.reducedMotion ?? 'no-preference',
      viewport: options.viewport ?? { width: 1280, height: 800 },
    });
    contexts.push(context);
    if (options.permissions) await context.grantPermissions(options.permissions, { origin: server.origin });
    const offServer = [];
    await context.route('**/*', (route) => {
      const url = route.request().url();
      if (url.startsWith(server.origin + '/')) return route.continue();
      offServer.push(url);
      return route.abort('blockedbyclient');
    });
    // Reported from inside the page, before any of its own script runs;
    // `pollKind` names the page's poll messages to its worker (messages.js).
    await context.addInitScript((pollKind) => {
      window.__violations = [];
      document.addEventListener('securitypolicyviolation', (e) => {
        window.__violations.push(`${e.violatedDirective} ${e.blockedURI} ${e.sample}`);
      });
      // Counts the polls whose outcome the page has fully dealt with: a
      // message posted once the reply's JSON (or the failure, or a 304 that
      // the page leaves unread) is in lands after every promise callback of
      // the page's own chain has run. __parses counts the replies read as
      // JSON on the page's own thread (a worker's are out of its sight).
      window.__polls = 0;
      window.__parses = 0;
      const done = () => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => { window.__polls++; };
        channel.port2.postMessage(0);
      };
      // The page may poll from a worker: each of its messages ends one poll,
      // but for the head of a large document, which comes before its whole.
      // __asked counts the requests the page has asked for since the test
      // opened it (kept across reloads): its own fetches, and the polls it
      // has asked its worker for. Health reads are left out on both sides:
      // the worker makes them on its own, out of the page's sight.
      const asked = () => {
        window.__asked = Number(sessionStorage.getItem('__asked') ?? 0) + 1;
        sessionStorage.setItem('__asked', String(window.__asked));
      };
      window.__asked = Number(sessionStorage.getItem('__asked') ?? 0);
      const Worker = window.Worker;
      if (Worker) {
        window.Worker = function (...args) {
          const worker = new Worker(...args);
          worker.addEventListener('message', (e) => {
            if (!String(e.data).startsWith('{"partial":')) done();
          });
          const post = worker.postMessage;
          worker.postMessage = function (message, ...rest) {
            if (message && message.kind === pollKind) asked();
            return post.call(this, message, ...rest);
          };
          return worker;
        };
        window.Worker.prototype = Worker.prototype;
      }
      const fetch = window.fetch;
      window.fetch = function (input, init) {
        if (!String(input).includes('/api/health')) asked();
        const reply = fetch.call(this, input, init);
        if (String(input).includes('/api/devices')) {
          reply.then((r) => {
            if (r.status === 304) return done();
            const json = r.json;
            r.json = function () {
              window.__parses++;
              const parsed = json.call(this);
              parsed.then(done, done);
              return parsed;
            };
          }, done);
        }
        return reply;
      };
    }, kinds.poll);
    for (const script of options.init ?? []) await context.addInitScript(script);
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    page.on('console', (m) => {
      if (/Content.Security.Policy/i.test(m.text())) errors.push(m.text());
    });
    if (options.clock) {
      // Stopped: page time moves only when a test moves it.
      await page.clock.install({ time: Date.parse('2026-06-01T16:00:00Z') });
      await page.clock.pauseAt(Date.parse('2026-06-01T16:00:01Z'));
    }
    await page.goto(server.origin + '/');
    // Tests that hold the first reply wait on their own.
    if (!options.holdFirstPoll) await polled(page, 1);
    const clean = async () => {
      assert.deepEqual(errors, [], 'script errors or policy reports');
      assert.deepEqual(await page.evaluate(() => window.__violations), [], 'policy violations');
      assert.deepEqual(offServer, [], 'requests that left the test server');
    };
    return { page, context, errors, clean };
  }

  // Closes every page opened so far, so that none goes on polling.
  async function closePages() {
    for (const c of contexts.splice(0)) await c.close().catch(() => {});
  }

  async function close() {
    await closePages();
    await browser.close();
    await server.close();
  }

  return { server, browser, open, closePages, close };
}

// Retries `check` until it returns true (or stops throwing), for up to 5 s.
export async function until(check, what, timeoutMs = 5000) {
  const end = Date.now() + timeoutMs;
  let last;
  for (;;) {
    try {
      if ((await check()) !== false) return;
      last = new Error(`not yet: ${what}`);
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw last;
    await new Promise((r) => setTimeout(r, 25));
  }
}

// Waits until the selector's text is `expected`, then asserts it (so a
// failure shows the last text seen).
export async function expectText(page, selector, expected) {
  await until(async () => (await page.locator(selector).textContent()) === expected, `${selector} = ${expected}`)
    .catch(() => {});
  assert.equal(await page.locator(selector).textContent(), expected, selector);
}

// Waits until the page has dealt with `count` polls since it was loaded.
export async function polled(page, count) {
  await until(async () => (await page.evaluate(() => window.__polls)) >= count, `${count} polls dealt with`);
}

// For checks that something does not happen: waits until the test server
// has seen every request the page has asked for so far (the requests a
// step makes are asked for within it). A wrong request is then in the
// server's lists, however slowly it came. Health reads are not counted:
// tests of them wait for the reads they expect.
export async function settle(page, server) {
  const asked = await page.evaluate(() => window.__asked);
  await until(() => server.apiRequests >= asked, `the ${asked} requests the page asked for`);
}

// Moves the page's fake clock on by one poll period and waits until the page
// has dealt with that poll's reply.
export async function nextPoll(page) {
  const before = await page.evaluate(() => window.__polls);
  await page.clock.runFor(pollMs);
  await polled(page, before + 1);
}
