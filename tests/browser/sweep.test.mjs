// Finding controllers by address: the panel that the "not finding a
// controller?" offer opens, its sweeps (POST /api/sweep) of this network and
// of the targets added in it, the targets kept across reloads and asked
// again after each scan cycle, and the cards of devices found that way.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { homeDocument, scanTime } from './fixtures.mjs';
import { expectText, nextPoll, polled, settle, startHarness, until } from './harness.mjs';
import { device, emptyDocument } from './server.mjs';

let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

const texts = {
  fr: {
    offer: 'Vous ne trouvez pas un contrôleur ?',
    title: 'Chercher des contrôleurs par adresse',
    why: 'La recherche automatique (DNS multicast) ne traverse ni les routeurs ni les VLAN : elle ne voit que ' +
      'le réseau de cet ordinateur. Certains réseaux Wi-Fi la bloquent aussi.',
    net: 'Chercher sur ce réseau par adresse',
    label: 'Adresse IPv4 ou bloc (/20 à /32)',
    example: '192.168.2.20 ou 192.168.2.0/24',
    add: 'Ajouter',
    running: 'Interrogation des adresses…',
  },
  en: {
    offer: 'Not finding a controller?',
    title: 'Find controllers by address',
    why: 'Automatic discovery (multicast DNS) does not cross routers or VLANs: it only sees the network ' +
      'this computer is on. Some Wi-Fi networks block it too.',
    net: 'Search this network by address',
    label: 'IPv4 address or block (/20 to /32)',
    example: '192.168.2.20 or 192.168.2.0/24',
    add: 'Add',
    running: 'Asking each address…',
  },
};

const errors = {
  fr: {
    empty: 'Entrez une adresse IPv4 ou un bloc.',
    bad: "Ce n'est pas une adresse IPv4 : écrivez par exemple 192.168.2.20, ou un bloc comme 192.168.2.0/24.",
    prefix: 'Un bloc va de /20 à /32.',
    reserved: 'Les adresses de bouclage (127.x.x.x), 0.x.x.x, de multidiffusion et réservées (224 et plus) ' +
      'ne peuvent pas être interrogées.',
    tooMany: "Trop d'adresses en tout : 4096 au plus.",
  },
  en: {
    empty: 'Enter an IPv4 address or block.',
    bad: 'Not an IPv4 address: write, for example, 192.168.2.20, or a block such as 192.168.2.0/24.',
    prefix: 'A block goes from /20 to /32.',
    reserved: 'Loopback (127.x.x.x), 0.x.x.x, multicast and reserved (224 and up) addresses cannot be searched.',
    tooMany: 'Too many addresses in all: 4096 at most.',
  },
};

// What the panel shows, read as a user meets it: its controls by their
// accessible names.
const panel = (page) => page.evaluate(() => {
  const panel = document.getElementById('sweep');
  const field = document.getElementById('target');
  return {
    open: !panel.hidden && panel.getBoundingClientRect().height > 0,
    expanded: document.getElementById('offer').getAttribute('aria-expanded'),
    offer: document.getElementById('offer').textContent,
    title: panel.querySelector('h2').textContent,
    why: panel.querySelector('.why').textContent,
    net: document.getElementById('sweepNet').textContent,
    label: field.labels[0].textContent,
    example: field.placeholder,
    add: document.getElementById('addTarget').textContent,
  };
});

const targetsShown = (page) => page.$$eval('#targets li', (items) => items.map((li) => ({
  target: li.querySelector('.target').textContent,
  button: li.querySelector('button').textContent,
  name: li.querySelector('button').getAttribute('aria-label'),
})).map((t) => [t.target, t.button, t.name]));

const fieldState = (page) => page.evaluate(() => {
  const field = document.getElementById('target');
  const described = (field.getAttribute('aria-describedby') ?? '').split(' ')
    .map((id) => document.getElementById(id)?.textContent ?? '').join('');
  return {
    value: field.value,
    error: described,
    invalid: field.getAttribute('aria-invalid'),
    visible: document.getElementById('targetError').getBoundingClientRect().height > 0,
    focused: document.activeElement === field,
  };
});

const bodies = () => h.server.sweepRequests.map((r) => JSON.parse(r.body));
const stored = (page) => page.evaluate(() => localStorage.getItem('targets'));
const withTargets = (list) => ({ content: `localStorage.setItem('targets', ${JSON.stringify(JSON.stringify(list))})` });
const nothingFound = () => ({ ...emptyDocument(), lastScan: scanTime });

async function add(page, value) {
  await page.fill('#target', value);
  await page.press('#target', 'Enter');
}

// A scan cycle as the page sees it: a document with "scanning", then one
// without, each waited for until the scan button tells it (a poll still on
// its way, such as the one a sweep's answer asks for, may bring the one
// before).
async function scanCycle(page, doc) {
  for (const scanning of [true, false]) {
    h.server.document = { ...doc, scanning };
    await until(async () => {
      await nextPoll(page);
      return (await page.getAttribute('#scan', 'aria-busy')) === String(scanning);
    }, scanning ? 'a scan seen' : 'its end seen');
  }
}

// Waits for the sweeps asked so far to have been answered and dealt with.
// (Stop is idle, in its place, only while none of the page's sweeps runs.)
const sweepsDone = (page) => until(async () => (await page.locator('#sweep .busy').count()) === 0 &&
  (await page.locator('#sweepStop.idle').count()) === 1, 'sweeps answered');

describe('the panel', () => {
  for (const [lang, locale, other] of [['fr', 'fr-CA', 'en'], ['en', 'en-CA', 'fr']]) {
    test(`opens from the toolbar and from the empty state, and reads in either language (${lang})`, async () => {
      const { page, clean } = await h.open({ locale, document: nothingFound() });
      const closed = await panel(page);
      assert.equal(closed.open, false);
      assert.equal(closed.expanded, 'false');
      assert.equal(closed.offer, texts[lang].offer);

      await page.click('#offer');
      assert.deepEqual(await panel(page), { open: true, expanded: 'true', ...withoutRunning(texts[lang]) });
      await page.click('#offer');
      assert.equal((await panel(page)).open, false);

      // The empty state makes the same offer, and takes the focus into the panel.
      const offer = page.locator('#empty button.offer');
      assert.equal(await offer.textContent(), texts[lang].offer);
      await offer.click();
      assert.deepEqual(await panel(page), { open: true, expanded: 'true', ...withoutRunning(texts[lang]) });
      assert.equal(await page.evaluate(() => document.activeElement.id), 'sweepNet');

      await page.click('#lang');
      assert.deepEqual(await panel(page), { open: true, expanded: 'true', ...withoutRunning(texts[other]) });
      assert.equal(await page.locator('#empty button.offer').textContent(), texts[other].offer);
      assert.deepEqual(h.server.sweepRequests, [], 'opening the panel asks nothing');
      await clean();
    });
  }

  test('the empty state makes the offer only once a scan has found nothing', async () => {
    const { page, clean } = await h.open({ document: { ...emptyDocument(), scanning: true } });
    assert.equal(await page.locator('#empty button.offer').count(), 0);
    h.server.document = nothingFound();
    await until(async () => (await page.locator('#empty button.offer').count()) === 1, 'the offer');
    await clean();
  });
});

function withoutRunning({ running, ...rest }) {
  return rest;
}

describe('sweeps', () => {
  test('this network is searched with an empty list, busy until the answer, then the counts are told', async () => {
    const { page, clean } = await h.open({ clock: true, document: nothingFound() });
    await page.click('#offer');
    // [probed, found, French, English]
    const cases = [
      [254, 2, 'Adresses interrogées : 254, contrôleurs trouvés : 2', 'Asked 254 addresses, found 2 controllers'],
      [1, 1, 'Adresses interrogées : 1, contrôleurs trouvés : 1', 'Asked 1 address, found 1 controller'],
      [0, 0, 'Adresses interrogées : 0, contrôleurs trouvés : 0', 'Asked 0 addresses, found 0 controllers'],
    ];
    for (const [probed, found, fr, en] of cases) {
      let held;
      h.server.sweepHandler = (req, res) => { held = res; };
      h.server.sweepRequests = [];
      await page.click('#sweepNet');
      await until(() => held !== undefined, 'the sweep request');
      const busy = await page.evaluate(() => {
        const b = document.getElementById('sweepNet');
        return [b.getAttribute('aria-busy'), getComputedStyle(b.querySelector('.spinner')).display !== 'none'];
      });
      assert.deepEqual(busy, ['true', true]);
      assert.equal(await page.locator('#sweepResult').textContent(), texts.fr.running);
      // A second press while it runs asks nothing more.
      await page.click('#sweepNet');
      await settle(page, h.server);
      assert.deepEqual(h.server.sweepRequests, [{ method: 'POST', type: 'application/json', body: '[]' }]);

      const polls = h.server.devicesRequests.length;
      held.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ probed, found }));
      await expectText(page, '#sweepResult', fr);
      assert.equal(await page.getAttribute('#sweepNet', 'aria-busy'), 'false');
      // What the sweep found is asked for at once, not at the next poll (the clock is stopped).
      await until(() => h.server.devicesRequests.length === polls + 1, 'a poll after the sweep');
      await page.click('#lang');
      await expectText(page, '#sweepResult', en);
      await page.click('#lang');
    }
    const live = await page.evaluate(() => {
      const r = document.getElementById('sweepResult');
      return [r.getAttribute('role'), r.closest('[aria-live]')?.getAttribute('aria-live')];
    });
    assert.deepEqual(live, ['status', 'polite']);
    await clean();
  });

  test('Stop ends the running sweep, in its place; removing the running sweep\'s target stops it too', async () => {
    const { page, clean } = await h.open({ document: nothingFound(), init: [withTargets(['10.9.0.0/24'])] });
    await sweepsDone(page);
    await page.click('#offer');
    const stopButton = () => page.evaluate(() => {
      const b = document.getElementById('sweepStop');
      const r = b.getBoundingClientRect();
      return { shown: getComputedStyle(b).visibility === 'visible' && !b.disabled, box: [r.x, r.y, r.width, r.height] };
    });
    const idle = await stopButton();
    assert.equal(idle.shown, false);
    let held = null;
    h.server.sweepHandler = (req, res) => { held = res; };
    h.server.stopHandler = () => held.writeHead(200, { 'Content-Type': 'application/json' })
      .end(JSON.stringify({ probed: 40, found: 1, stopped: true }));
    await add(page, '10.1.2.0/24');
    await until(() => held !== null, 'the sweep');
    const running = await stopButton();
    assert.equal(running.shown, true);
    await page.click('#sweepStop');
    await expectText(page, '#sweepResult', 'Arrêté : adresses interrogées : 40, contrôleurs trouvés : 1');
    assert.deepEqual(h.server.stopRequests, ['POST']);
    assert.deepEqual(await stopButton(), idle, 'back in its place, hidden');
    assert.deepEqual(running.box, idle.box, 'the Stop button takes the same place shown or not');
    await page.click('#lang');
    await expectText(page, '#sweepResult', 'Stopped: asked 40 addresses, found 1 controller');

    held = null;
    h.server.stopHandler = () => held.writeHead(200, { 'Content-Type': 'application/json' })
      .end(JSON.stringify({ probed: 3, found: 0, stopped: true }));
    await page.click('#sweepAgain');
    await until(() => held !== null, "the user's ask");
    await page.click('#targets button[data-target="10.1.2.0/24"]');
    await until(() => h.server.stopRequests.length === 2, 'the stop');
    await sweepsDone(page);
    // Removing a target that the running sweep does not ask stops nothing.
    held = null;
    h.server.sweepHandler = (req, res) => { held = res; };
    await page.click('#sweepNet');
    await until(() => held !== null, 'the sweep of this network');
    await page.click('#targets button[data-target="10.9.0.0/24"]');
    held.writeHead(200, { 'Content-Type': 'application/json' }).end(JSON.stringify({ probed: 254, found: 0 }));
    await sweepsDone(page);
    await settle(page, h.server);
    assert.equal(h.server.stopRequests.length, 2);
    await clean();
  });

  test('a sweep started elsewhere shows in the panel once opened, with Stop, until it ends', async () => {
    const { page, clean } = await h.open({ document: nothingFound() });
    h.server.progress = { running: true, asked: 10, total: 4094, found: 0 };
    await page.click('#offer');
    await expectText(page, '#sweepResult', 'Adresses interrogées : 10 sur 4094, contrôleurs trouvés : 0');
    assert.equal(await page.locator('#sweepStop').isEnabled(), true);
    await page.click('#sweepStop');
    await until(() => h.server.stopRequests.length === 1, 'the stop');
    h.server.progress = { running: false };
    await expectText(page, '#sweepResult', '');
    assert.equal(await page.locator('#sweepStop').isEnabled(), false);
    // Nothing running: no more reads, two polls (3 s) later.
    await settle(page, h.server);
    const reads = h.server.progressRequests.length;
    await polled(page, (await page.evaluate(() => window.__polls)) + 2);
    await settle(page, h.server);
    assert.equal(h.server.progressRequests.length, reads);
    await clean();
  });

  test('the tool\'s refusal is shown by the field; other failures pass quietly', async () => {
    const { page, clean } = await h.open({ document: nothingFound() });
    await page.click('#offer');

    // Refused: the target goes back to the field with the tool's message.
    h.server.sweepAnswer = { status: 400, message: 'bad target: 192.168.9.0/24' };
    await add(page, '192.168.9.7/24');
    await sweepsDone(page);
    assert.deepEqual(bodies(), [['192.168.9.0/24']]);
    assert.deepEqual(await fieldState(page), {
      value: '192.168.9.0/24', error: 'bad target: 192.168.9.0/24', invalid: 'true', visible: true, focused: true,
    });
    assert.deepEqual(await targetsShown(page), []);
    assert.equal(await stored(page), '[]');
    assert.equal(await page.locator('#sweepResult').textContent(), '');
    assert.equal(await page.locator('[role="alert"]').count(), 0);
    // Typing clears it.
    await page.fill('#target', '192.168.9.');
    assert.deepEqual({ ...(await fieldState(page)), focused: null },
      { value: '192.168.9.', error: '', invalid: 'false', visible: false, focused: null });

    // A refusal of this network's sweep is shown there too.
    h.server.sweepAnswer = { status: 400, message: 'bad sweep body' };
    await page.click('#sweepNet');
    await expectText(page, '#targetError', 'bad sweep body');

    // Anything else: no word, and the added target stays.
    for (const [i, answer] of [{ status: 500, message: 'boom' }, { status: 409, message: 'sweep running' }].entries()) {
      h.server.sweepAnswer = answer;
      await add(page, `192.168.7.${i + 1}`);
      await sweepsDone(page);
      assert.deepEqual((await fieldState(page)).error, '');
      assert.equal(await page.locator('#sweepResult').textContent(), '');
    }
    h.server.sweepHandler = (req, res) => req.socket.destroy();
    await page.click('#sweepNet');
    await sweepsDone(page);
    assert.equal(await page.locator('#sweepResult').textContent(), '');
    assert.deepEqual((await targetsShown(page)).map(([t]) => t), ['192.168.7.1', '192.168.7.2']);
    await clean();
  });
});

describe('the field', () => {
  // [input, error key]: refused by the page itself, nothing sent.
  const bad = [
    ['', 'empty'],
    ['   ', 'empty'],
    ['salon.local', 'bad'],
    ['192.168.1', 'bad'],
    ['192.168.1.1.1', 'bad'],
    ['192.168.1.256', 'bad'],
    ['192.168.01.1', 'bad'],
    ['192.168.1.-1', 'bad'],
    ['192.168.1.1 /24', 'bad'],
    ['192.168.1.0/', 'bad'],
    ['192.168.1.0/24/1', 'bad'],
    ['192.168.1.0/x', 'bad'],
    ['192.168.1.0/+24', 'bad'],
    ['fe80::1', 'bad'],
    ['192.168.0.0/19', 'prefix'],
    ['192.168.1.0/33', 'prefix'],
    ['10.0.0.0/8', 'prefix'],
    ['10.0.0.0/0', 'prefix'],
    ['127.0.0.1', 'reserved'],
    ['127.5.0.0/24', 'reserved'],
    ['0.0.0.0', 'reserved'],
    ['0.1.2.0/24', 'reserved'],
    ['224.0.0.251', 'reserved'],
    ['239.255.255.250', 'reserved'],
    ['240.0.0.0/24', 'reserved'],
    ['255.255.255.255', 'reserved'],
  ];
  test('refuses what the tool would refuse, by the field', async () => {
    const { page, clean } = await h.open({ document: nothingFound() });
    await page.click('#offer');
    for (const [input, key] of bad) {
      await page.fill('#target', input);
      // Enter and the Add button alike.
      if (input.length % 2) await page.press('#target', 'Enter'); else await page.click('#addTarget');
      assert.deepEqual(await fieldState(page),
        { value: input, error: errors.fr[key], invalid: 'true', visible: true, focused: true }, JSON.stringify(input));
    }
    await page.click('#lang');
    assert.equal((await fieldState(page)).error, errors.en.reserved);
    await settle(page, h.server);
    assert.deepEqual(h.server.sweepRequests, []);
    assert.deepEqual(await targetsShown(page), []);
    assert.equal(await page.locator('[role="alert"]').count(), 0);
    await clean();
  });

  test('takes addresses and blocks, each kept by its first address and swept at once, up to 4096 addresses in all', async () => {
    const { page, clean } = await h.open({ document: nothingFound() });
    await page.click('#offer');
    // [input, as kept]
    const good = [
      ['192.168.2.20', '192.168.2.20'],
      ['  10.1.2.3/24 ', '10.1.2.0/24'],
      ['10.9.9.9/32', '10.9.9.9/32'],
      ['1.0.0.1/31', '1.0.0.0/31'],
      ['223.255.255.255', '223.255.255.255'],
    ];
    for (const [input, kept] of good) {
      await add(page, input);
      await sweepsDone(page);
      assert.deepEqual(bodies().at(-1), [kept], input);
      assert.deepEqual(await fieldState(page), { value: '', error: '', invalid: 'false', visible: false, focused: true });
    }
    assert.deepEqual((await targetsShown(page)).map(([t]) => t), good.map(([, kept]) => kept));
    // The same target again is swept again but not listed twice.
    await add(page, '10.1.2.77/24');
    await sweepsDone(page);
    assert.deepEqual(bodies().at(-1), ['10.1.2.0/24']);
    assert.equal(await page.locator('#targets li').count(), good.length);

    // A /20 (4094 addresses, without its first and last) fits only
    // with at most 2 others: 1 + 254 + 1 + 2 + 1, then 2 + 1, are too many.
    const sent = h.server.sweepRequests.length;
    await add(page, '172.16.5.9/20');
    assert.equal((await fieldState(page)).error, errors.fr.tooMany);
    for (const target of ['192.168.2.20', '10.1.2.0/24', '10.9.9.9/32']) {
      await page.click(`#targets button[data-target="${target}"]`);
    }
    await add(page, '172.16.5.9/20');
    assert.equal((await fieldState(page)).error, errors.fr.tooMany);
    await page.click('#targets button[data-target="223.255.255.255"]');
    await add(page, '172.16.5.9/20');
    await sweepsDone(page);
    assert.equal((await fieldState(page)).error, '');
    assert.equal(h.server.sweepRequests.length, sent + 1);
    assert.deepEqual(bodies().at(-1), ['172.16.0.0/20']);
    assert.deepEqual((await targetsShown(page)).map(([t]) => t), ['1.0.0.0/31', '172.16.0.0/20']);
    await clean();
  });
});

describe('added targets', () => {
  test('are listed with a remove button each, kept across reloads, and removed from the keyboard', async () => {
    const { page, clean } = await h.open({ document: nothingFound() });
    await page.click('#offer');
    assert.equal(await page.locator('#targets').isVisible(), false);
    await add(page, '192.168.2.20');
    await add(page, '10.1.2.0/24');
    await add(page, '10.1.3.0/24');
    await sweepsDone(page);
    assert.deepEqual(bodies(), [['192.168.2.20'], ['10.1.2.0/24'], ['10.1.3.0/24']]);
    assert.deepEqual(await targetsShown(page), [
      ['192.168.2.20', 'Retirer', 'Retirer 192.168.2.20'],
      ['10.1.2.0/24', 'Retirer', 'Retirer 10.1.2.0/24'],
      ['10.1.3.0/24', 'Retirer', 'Retirer 10.1.3.0/24'],
    ]);
    assert.equal(await stored(page), '["192.168.2.20","10.1.2.0/24","10.1.3.0/24"]');

    // A reload lists them again and sweeps them all at once.
    h.server.sweepRequests = [];
    await page.reload();
    await polled(page, 1);
    await until(() => h.server.sweepRequests.length === 1, 'the sweep at load');
    assert.deepEqual(bodies(), [['192.168.2.20', '10.1.2.0/24', '10.1.3.0/24']]);
    await page.click('#offer');
    await page.click('#lang');
    assert.deepEqual((await targetsShown(page))[0], ['192.168.2.20', 'Remove', 'Remove 192.168.2.20']);

    // Removing moves the focus to the next entry's button, then to the field.
    await page.focus('#targets button[data-target="10.1.2.0/24"]');
    await page.keyboard.press('Enter');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-target')), '10.1.3.0/24');
    await page.keyboard.press('Space');
    assert.equal(await page.evaluate(() => document.activeElement.getAttribute('data-target')), '192.168.2.20');
    assert.equal(await stored(page), '["192.168.2.20"]');
    await page.reload();
    await polled(page, 1);
    await until(() => h.server.sweepRequests.length === 2, 'the second sweep at load');
    assert.deepEqual(bodies()[1], ['192.168.2.20']);

    await page.click('#offer');
    await page.click('#targets button');
    assert.equal(await page.evaluate(() => document.activeElement.id), 'target');
    assert.equal(await page.locator('#targets').isVisible(), false);
    assert.equal(await stored(page), '[]');
    await page.reload();
    await polled(page, 1);
    await settle(page, h.server);
    assert.equal(h.server.sweepRequests.length, 2, 'nothing left to sweep');
    await clean();
  });

  test('are swept whole at load, then after each scan cycle only where controllers answered', async () => {
    const { page, clean } = await h.open({
      clock: true, document: nothingFound(),
      init: [withTargets(['192.168.2.20', 5, '127.0.0.1', '192.168.2.20', '10.1.2.3/24', 'x'])],
    });
    const all = ['192.168.2.20', '10.1.2.0/24'];
    await until(() => h.server.sweepRequests.length === 1, 'the sweep at load');
    assert.deepEqual(bodies(), [all], 'what storage held, without what is not a target and without repeats');
    // Controllers at 10.1.2.9 and 10.1.2.40 (in the block) and 10.7.0.1 (outside every target).
    const found = { ...nothingFound(), devices: ['10.1.2.40', '10.7.0.1', '10.1.2.9'].map((ip, k) =>
      device({ id: ip + '.address', name: 'C' + k, ip, version: '2.1.0' })) };
    const answered = ['10.1.2.9', '10.1.2.40'];
    // [scanning in the document, sweeps expected after that poll]
    const steps = [[false, 1], [true, 1], [true, 1], [false, 2], [false, 2], [true, 2], [false, 3]];
    for (const [scanning, count] of steps) {
      h.server.document = { ...found, scanning };
      await nextPoll(page);
      await sweepsDone(page);
      await settle(page, h.server);
      assert.equal(h.server.sweepRequests.length, count, `after a document with scanning ${scanning}`);
    }
    assert.deepEqual(bodies(), [all, answered, answered]);
    // The scan button's own busy flag is not a scan the tool reported.
    await page.click('#scan');
    await nextPoll(page);
    await settle(page, h.server);
    assert.equal(h.server.sweepRequests.length, 3);

    // A cycle that ends while a sweep runs starts none.
    let release = null;
    h.server.sweepHandler = (req, res) => { release = () => res.end(JSON.stringify({ probed: 2, found: 2 })); };
    await page.click('#offer');
    await page.click('#sweepAgain');
    await until(() => release !== null, "the user's ask");
    assert.deepEqual(bodies().at(-1), all, "the user's ask sweeps every kept target whole");
    await scanCycle(page, found);
    await settle(page, h.server);
    assert.equal(h.server.sweepRequests.length, 4, 'no sweep while one runs');
    release();
    h.server.sweepHandler = null;
    await sweepsDone(page);
    // The poll that a sweep's answer asks for is dealt with before the next steps.
    await settle(page, h.server);
    await nextPoll(page);

    // Ten minutes after the last whole sweep (the user's ask) began, the blocks are asked whole again.
    await page.clock.setSystemTime(Date.parse('2026-06-01T16:11:00Z'));
    await scanCycle(page, found);
    await until(() => h.server.sweepRequests.length === 5, 'the whole sweep after the scan');
    await sweepsDone(page);
    assert.deepEqual(bodies().at(-1), all);
    await settle(page, h.server);
    await nextPoll(page);

    // The list as it is when the sweep starts.
    await page.click('#targets button[data-target="192.168.2.20"]');
    await page.clock.setSystemTime(Date.parse('2026-06-01T16:25:00Z'));
    await scanCycle(page, found);
    await until(() => h.server.sweepRequests.length === 6, 'the sweep after the scan');
    assert.deepEqual(bodies().at(-1), ['10.1.2.0/24']);
    await clean();
  });

  test('a page with none asks nothing when a scan ends', async () => {
    const { page, clean } = await h.open({ clock: true, document: { ...nothingFound(), scanning: true } });
    h.server.document = nothingFound();
    await nextPoll(page);
    await settle(page, h.server);
    assert.deepEqual(h.server.sweepRequests, []);
    await clean();
  });

  test('storage that refuses or holds something else breaks nothing', async () => {
    const refuse = `Object.defineProperty(window, 'localStorage', {
      get() { throw new DOMException('refused', 'SecurityError'); } });`;
    for (const init of [[{ content: refuse }], [{ content: "localStorage.setItem('targets', '{not json')" }],
      [withTargets({ 0: '192.168.2.20' })]]) {
      const { page, clean } = await h.open({ document: homeDocument(), init });
      await expectText(page, '#count', '4 appareils');
      await page.click('#offer');
      await add(page, '192.168.2.20');
      await sweepsDone(page);
      assert.deepEqual(bodies(), [['192.168.2.20']], init[0].content);
      assert.deepEqual((await targetsShown(page)).map(([t]) => t), ['192.168.2.20']);
      await clean();
      await h.closePages();
    }
  });
});

describe('cards of devices found by address', () => {
  test('show "by address" in place of the host row', async () => {
    // [device, its rows in French, in English]
    const cases = [
      [device({ id: '192.168.5.7.address', name: 'Cuisine', ip: '192.168.5.7', version: '2.1.0' }),
        [['IP', '192.168.5.7'], ['Trouvé', 'par adresse'], ['Version', '2.1.0']],
        [['IP', '192.168.5.7'], ['Found', 'by address'], ['Version', '2.1.0']]],
      [device({ id: '10.0.0.9.address', name: 'WLED-Cave', service: 'wled', ip: '10.0.0.9', online: false }),
        [['IP', '10.0.0.9'], ['Trouvé', 'par adresse']], [['IP', '10.0.0.9'], ['Found', 'by address']]],
      // Found by multicast DNS: a host, or an id of its own.
      [device({ id: '10.0.0.8.address', name: 'Hall', host: 'hall.local', ip: '10.0.0.8' }),
        [['IP', '10.0.0.8'], ['Hôte', 'hall.local']], [['IP', '10.0.0.8'], ['Host', 'hall.local']]],
      [device({ id: 'salon._corvalite._tcp.local', name: 'Salon', ip: '10.0.0.7' }),
        [['IP', '10.0.0.7']], [['IP', '10.0.0.7']]],
      [device({ id: 'address._corvalite._tcp.local', name: 'Address', ip: '10.0.0.6' }),
        [['IP', '10.0.0.6']], [['IP', '10.0.0.6']]],
    ];
    const doc = { ...nothingFound(), devices: cases.map(([d]) => d) };
    const { page, clean } = await h.open({ clock: true, document: doc });
    const rows = () => page.$$eval('#grid .card', (cards) => cards.map((c) =>
      [...c.querySelectorAll('dt')].map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));
    assert.deepEqual(await rows(), cases.map(([, fr]) => fr));
    await page.click('#lang');
    assert.deepEqual(await rows(), cases.map(([, , en]) => en));

    // A device that gains a host from a later document shows it instead.
    const next = structuredClone(doc);
    next.devices[0].host = 'cuisine.local';
    h.server.document = next;
    await nextPoll(page);
    assert.deepEqual((await rows())[0], [['IP', '192.168.5.7'], ['Host', 'cuisine.local'], ['Version', '2.1.0']]);
    await clean();
  });
});
