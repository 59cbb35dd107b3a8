// The network check at the head of the panel: what the tool saw on its last
// scan cycle (GET /api/network), read when the panel opens and after each
// cycle while it is open, told in words in either language; the empty state
// pointing to it when it has findings; a hostile document shown as text.
import assert from 'node:assert/strict';
import { after, afterEach, before, describe, test } from 'node:test';
import { homeDocument, networkDocument, scanTime } from './fixtures.mjs';
import { expectText, nextPoll, settle, startHarness, until } from './harness.mjs';
import { device, emptyDocument, emptyNetwork } from './server.mjs';

let h;
before(async () => { h = await startHarness(); });
afterEach(async () => { await h.closePages(); });
after(async () => { await h?.close(); });

// What the page must show for networkDocument(), in each language.
const expected = {
  fr: {
    title: 'Vérification du réseau',
    findings: [
      ['Le pare-feu Windows bloque peut-être ce programme sur Wi-Fi (192.168.1.20), un réseau public.',
        'Dans les paramètres de Windows, définissez ce réseau comme privé et, dans « Autoriser une application via ' +
        'le pare-feu Windows », cochez Corvalite Finder ; puis relancez la recherche.'],
      ["L'écoute du DNS multicast n'a pas pu s'ouvrir sur Ethernet (10.0.0.5) : WSAEADDRINUSE.",
        'Les réponses envoyées à tout le réseau sont alors perdues ; seules arrivent celles adressées à ce ' +
        'programme. Si un autre programme occupe le port 5353 (un autre outil de découverte, une deuxième copie), ' +
        'fermez-le et relancez la recherche.'],
      ['Le trafic sort de cet ordinateur par WireGuard (10.66.0.2), un tunnel ou un VPN.',
        "Le DNS multicast ne traverse pas un tunnel : déconnectez le VPN, ou autorisez l'accès au réseau local dans " +
        'ses réglages, puis relancez la recherche.'],
      ["Rien n'a répondu sur Wi-Fi (192.168.1.20), un réseau public.",
        "Le multicast est peut-être bloqué par le pare-feu de ce PC ou par le point d'accès. Définissez le réseau " +
        'comme privé, ou cherchez par adresse ci-dessous.'],
      ['Sur Ethernet (10.0.0.5), 3 autres appareils ont été entendus, mais aucun contrôleur.',
        'Vérifiez que les contrôleurs sont allumés et sur ce réseau (pas un réseau invité ni un autre VLAN), ou ' +
        'cherchez par adresse ci-dessous.'],
      ["2 contrôleurs trouvés n'ont pas donné leurs détails à la dernière demande.",
        'Leurs cartes ne montrent que ce que la recherche a trouvé. Relancez la recherche dans un moment ; si cela ' +
        "dure, ouvrez la page d'un contrôleur pour vérifier qu'il répond."],
      ['1 contrôleur de ce réseau a été trouvé par adresse, mais pas par la recherche automatique.',
        "Le multicast ne passe pas entre eux et cet ordinateur (les réglages multicast du point d'accès peuvent en " +
        'être la cause). Gardez leurs adresses dans la liste ci-dessous : elles sont interrogées après chaque ' +
        'recherche.'],
      ['4 contrôleurs ont été trouvés par adresse hors des réseaux de cet ordinateur.',
        'La recherche automatique ne traverse pas les routeurs : gardez leurs adresses ou leurs blocs dans la liste ' +
        "ci-dessous pour qu'ils restent à jour."],
    ],
    seenTitle: 'Vu lors de la dernière recherche',
    seen: [
      'Wi-Fi 192.168.1.20/24, Wi-Fi : 12 requêtes envoyées, 0 messages reçus de 0 hôtes, 0 contrôleurs nommés',
      'Ethernet 10.0.0.5/16, Ethernet : 12 requêtes envoyées, 7 messages reçus de 3 hôtes, 0 contrôleurs nommés ' +
        'Écoute impossible : WSAEADDRINUSE (10048)',
      'WireGuard 10.66.0.2/32, tunnel : 0 requêtes envoyées, 1 message reçu de 1 hôte, 1 contrôleur nommé ' +
        'Envoi des requêtes impossible : WSAEACCES (10013)',
      'vEthernet (WSL) : non utilisée (seulement une adresse locale au lien, 169.254.x.x)',
      'Bluetooth : non utilisée (désactivée ou débranchée)',
      'Route du DNS multicast : Wi-Fi ; route par défaut : WireGuard',
      'Wi-Fi : réseau public, pare-feu activé',
      'Règles du pare-feu qui bloquent ce programme : 1',
      'Réponses unicast au multicast : autorisées',
      'Détails demandés : 3, reçus : 1',
    ],
    failed: [
      '192.168.1.40 (salon._corvalite._tcp.local) : pas de réponse à temps',
      '10.1.2.7 (10.1.2.7.address) : réponse HTTP 404',
    ],
  },
  en: {
    title: 'Network check',
    findings: [
      ['Windows Firewall may be blocking this program on Wi-Fi (192.168.1.20), a Public network.',
        'In Windows settings, set this network to Private, and in “Allow an app through Windows Firewall” tick ' +
        'Corvalite Finder; then scan again.'],
      ['The multicast DNS listener could not open on Ethernet (10.0.0.5): WSAEADDRINUSE.',
        'Answers sent to the whole network are then missed; only those sent to this program arrive. If another ' +
        'program holds port 5353 (another discovery tool, a second copy), close it and scan again.'],
      ['Traffic leaves this computer through WireGuard (10.66.0.2), a tunnel or VPN.',
        'Multicast DNS does not pass through a tunnel: disconnect the VPN, or allow local network access in its ' +
        'settings, then scan again.'],
      ['Nothing answered on Wi-Fi (192.168.1.20), a Public network.',
        "Multicast may be blocked by this PC's firewall or by the access point. Set the network to Private, or " +
        'search by address below.'],
      ['On Ethernet (10.0.0.5), 3 other devices were heard, but no controller.',
        'Check that the controllers are on and on this network (not a guest network or another VLAN), or search ' +
        'by address below.'],
      ['2 controllers found did not give their details when last asked.',
        "Their cards show only what the search found. Scan again in a moment; if it lasts, open a controller's " +
        'page to check that it answers.'],
      ['1 controller on this network was found by address, but not by the automatic search.',
        "Multicast does not get through between them and this computer (the access point's multicast settings can " +
        'cause this). Keep their addresses in the list below: they are asked after every scan.'],
      ["4 controllers were found by address outside this computer's networks.",
        'The automatic search does not cross routers: keep their addresses or blocks in the list below so that ' +
        'they stay current.'],
    ],
    seenTitle: 'Seen on the last scan',
    seen: [
      'Wi-Fi 192.168.1.20/24, Wi-Fi: sent 12 queries, heard 0 messages from 0 hosts, 0 controllers named',
      'Ethernet 10.0.0.5/16, Ethernet: sent 12 queries, heard 7 messages from 3 hosts, 0 controllers named ' +
        'Could not listen: WSAEADDRINUSE (10048)',
      'WireGuard 10.66.0.2/32, tunnel: sent 0 queries, heard 1 message from 1 host, 1 controller named ' +
        'Could not send queries: WSAEACCES (10013)',
      'vEthernet (WSL): not used (only a link-local address, 169.254.x.x)',
      'Bluetooth: not used (turned off or unplugged)',
      'Multicast DNS route: Wi-Fi; default route: WireGuard',
      'Wi-Fi: Public network, firewall on',
      'Firewall rules that block this program: 1',
      'Unicast replies to multicast: allowed',
      'Details asked: 3, answered: 1',
    ],
    failed: [
      '192.168.1.40 (salon._corvalite._tcp.local): no answer in time',
      '10.1.2.7 (10.1.2.7.address): HTTP answer 404',
    ],
  },
};

const status = {
  fr: {
    fine: "Rien d'anormal sur le réseau lors de la dernière recherche.",
    before: 'La vérification se fait à la fin de la première recherche.',
    unread: "La vérification du réseau n'a pas pu être lue.",
    note: 'La vérification du réseau a relevé 8 points à examiner.',
    open: 'Voir la vérification du réseau',
  },
  en: {
    fine: 'Nothing looks wrong with the network on the last scan.',
    before: 'The check is made at the end of the first scan.',
    unread: 'The network check could not be read.',
    note: 'The network check found 8 things to look at.',
    open: 'See the network check',
  },
};

// The check as a reader meets it: its heading, its one status line or its
// findings ([what was seen, what to try]), and what the last cycle saw (each
// line's own text, and the failed details listed under the last).
const readCheck = (page) => page.evaluate(() => {
  const check = document.getElementById('netCheck');
  const seen = document.getElementById('netSeen');
  const own = (li) => [...li.childNodes].filter((n) => n.nodeName !== 'UL').map((n) => n.textContent).join('');
  return {
    open: !check.hidden && check.getBoundingClientRect().height > 0,
    title: check.querySelector('h2').textContent,
    status: document.querySelector('#netFindings > p')?.textContent ?? null,
    findings: [...document.querySelectorAll('#netFindings li')].map((li) =>
      [li.querySelector('.symptom').textContent, li.querySelector('.advice').textContent]),
    seenTitle: seen.getBoundingClientRect().height > 0 ? document.getElementById('netSeenTitle').textContent : null,
    seen: [...seen.querySelectorAll(':scope > li')].map(own),
    failed: [...seen.querySelectorAll('li li')].map((li) => li.textContent),
  };
});

const shows = (want) => ({ open: true, status: null, ...want });
const findingsShown = (page) => until(async () => (await page.locator('#netFindings li').count()) > 0, 'the findings');
const nothingFound = () => ({ ...emptyDocument(), lastScan: scanTime });
const quietNetwork = () => ({ ...emptyNetwork(), lastScan: scanTime });
// The devices document after `cycles` more scan cycles.
const later = (doc, cycles) => ({ ...doc, lastScan: doc.lastScan + cycles * 25000 });

describe('the network check', () => {
  for (const [lang, locale, other] of [['fr', 'fr-CA', 'en'], ['en', 'en-CA', 'fr']]) {
    test(`reads the findings and what each interface saw, in either language (${lang})`, async () => {
      const { page, clean } = await h.open({ locale, document: homeDocument(), network: networkDocument() });
      assert.equal((await readCheck(page)).open, false);
      await page.click('#offer');
      await findingsShown(page);
      assert.deepEqual(await readCheck(page), shows(expected[lang]));
      await page.click('#lang');
      assert.deepEqual(await readCheck(page), shows(expected[other]));
      assert.deepEqual(h.server.networkRequests.map((r) => r.method), ['GET']);

      // Above the search by address, announced politely when it changes, with
      // a heading of its own under which the interfaces come.
      const shape = await page.evaluate(() => {
        const check = document.getElementById('netCheck');
        return {
          first: Boolean(check.compareDocumentPosition(document.getElementById('sweep')) &
            Node.DOCUMENT_POSITION_FOLLOWING),
          labelled: document.getElementById(check.getAttribute('aria-labelledby')).tagName,
          live: document.getElementById('netFindings').getAttribute('aria-live'),
          headings: [...check.querySelectorAll('h2, h3')].map((e) => e.tagName),
          seenLabel: document.getElementById(document.getElementById('netSeen').getAttribute('aria-labelledby')).tagName,
        };
      });
      assert.deepEqual(shape, { first: true, labelled: 'H2', live: 'polite', headings: ['H2', 'H3'], seenLabel: 'H3' });
      await clean();
    });
  }

  test('is read when the panel opens and after each cycle while it is open, never while it is closed', async () => {
    const doc = homeDocument();
    const { page, clean } = await h.open({ clock: true, document: doc });
    const reads = () => h.server.networkRequests.length;

    // [step, network served, reads expected after it, status shown or null when findings are]
    const steps = [
      ['a cycle, closed', quietNetwork(), 0],
      ['open', emptyNetwork(), 1, status.fr.before],
      ['a poll, same cycle', quietNetwork(), 1, status.fr.before],
      ['a cycle, open', quietNetwork(), 2, status.fr.fine],
      ['a cycle, open', networkDocument(), 3, null],
      ['close', quietNetwork(), 3],
      ['a cycle, closed', quietNetwork(), 3],
      ['a cycle, closed', quietNetwork(), 3],
      ['open', networkDocument(), 4, null],
    ];
    let cycles = 0;
    for (const [step, network, count, shown] of steps) {
      h.server.network = network;
      if (step === 'open' || step === 'close') {
        await page.click('#offer');
      } else {
        if (step.startsWith('a cycle')) cycles++;
        h.server.document = later(doc, cycles);
        await nextPoll(page);
      }
      await until(() => reads() >= count, `${step}: the reads`);
      await settle(page, h.server);
      assert.equal(reads(), count, step);
      if (shown === undefined) continue;
      if (shown) await expectText(page, '#netFindings', shown);
      else await findingsShown(page);
    }
    // Read from the same origin past every cache.
    for (const r of h.server.networkRequests) {
      assert.equal(r.method, 'GET');
      assert.match(r.headers['cache-control'] ?? '', /no-cache/);
    }
    assert.deepEqual((await readCheck(page)).findings, expected.fr.findings);

    // A read that fails says so in one line and leaves the panel working; the
    // next cycle's read shows the check again.
    const failures = [
      (req, res) => res.writeHead(500, { 'Content-Type': 'text/plain' }).end('boom'),
      (req, res) => req.socket.destroy(),
      (req, res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end('{"findings": ['),
      (req, res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end('[]'),
      (req, res) => res.writeHead(200, { 'Content-Type': 'application/json' }).end('null'),
    ];
    for (const [i, failure] of failures.entries()) {
      h.server.networkHandler = failure;
      h.server.document = later(doc, ++cycles);
      await nextPoll(page);
      await expectText(page, '#netFindings', status.fr.unread);
      assert.deepEqual({ ...(await readCheck(page)), status: null }, shows({
        title: expected.fr.title, findings: [], seenTitle: null, seen: [], failed: [],
      }), `failure ${i}`);
    }
    h.server.networkHandler = null;
    h.server.document = later(doc, ++cycles);
    await nextPoll(page);
    await findingsShown(page);
    assert.deepEqual(await readCheck(page), shows(expected.fr));
    await page.click('#sweepNet');
    await until(() => h.server.sweepRequests.length === 1, 'the sweep of this network');
    await clean();
  });

  test('a hostile document is shown as text, without errors', async () => {
    const forged = '<img src=x onerror="window.__injected=1">';
    const network = {
      scanning: 'yes',
      lastScan: 'soon',
      interfaces: [
        { name: forged, address: '<b>10.0.0.1</b>', prefix: 1e308, kind: '<i>wifi</i>',
          query: { ok: false, error: '<script>window.__injected=2</script>', code: '13' }, listener: 'open',
          sent: 1e308, received: -1, hosts: null, named: '9' },
        null, 5, 'eth0', [],
        { name: 'x'.repeat(5000), address: '10.0.0.2' },
      ],
      skipped: [{ name: '<u>u</u>', reason: '<s>gone</s>' }, 'lo', { reason: 'down' }],
      routes: 'eth0',
      details: { asked: 1e21, answered: {}, failed: [{ id: '<a href="http://x/">x</a>', ip: 7, reason: 'http <b>500</b>' }] },
      windows: { networks: 'many', blockRules: 'all' },
      findings: [
        { key: 'nothing-heard', interface: forged, category: '<em>public</em>' },
        { key: 'a-newer-finding', interface: 'eth0' },
        { key: 'no-details' },
        { key: 'listener-failed', error: '</li><li>forged' },
        { key: 'no-controller-answered', interface: 'eth0', hosts: 1e308 },
        'no-network', null, { key: { toString: 1 } },
      ],
    };
    const { page, clean } = await h.open({ document: homeDocument(), network });
    await page.click('#offer');
    await findingsShown(page);
    const check = await readCheck(page);
    assert.deepEqual(check.findings.map(([symptom]) => symptom), [
      `Rien n'a répondu sur ${forged} (<b>10.0.0.1</b>), un réseau <em>public</em>.`,
      "0 contrôleurs trouvés n'ont pas donné leurs détails à la dernière demande.",
      "L'écoute du DNS multicast n'a pas pu s'ouvrir sur une interface : </li><li>forged.",
      'Sur eth0, 1e+308 autres appareils ont été entendus, mais aucun contrôleur.',
    ]);
    assert.deepEqual(check.seen.slice(0, 1), [
      `${forged} <b>10.0.0.1</b>/1e+308, <i>wifi</i> : 1e+308 requêtes envoyées, -1 messages reçus de 0 hôtes, ` +
        '0 contrôleurs nommés Envoi des requêtes impossible : <script>window.__injected=2</script>',
    ]);
    assert.ok(check.seen.includes('<u>u</u> : non utilisée (<s>gone</s>)'));
    assert.ok(check.seen.includes('une interface : non utilisée (désactivée ou débranchée)'));
    assert.ok(check.seen.includes('Détails demandés : 1e+21, reçus : 0'));
    assert.deepEqual(check.failed, ['7 (<a href="http://x/">x</a>) : http <b>500</b>']);
    // Nothing from the document became an element, and the long name stays in the panel.
    const tags = await page.$$eval('#netCheck *', (els) => [...new Set(els.map((e) => e.tagName))].sort());
    assert.deepEqual(tags, ['DIV', 'H2', 'H3', 'LI', 'SPAN', 'UL']);
    assert.equal(await page.evaluate(() => window.__injected), undefined);
    const fits = await page.evaluate(() => {
      const check = document.getElementById('netCheck');
      return check.scrollWidth <= check.clientWidth && document.documentElement.scrollWidth <= window.innerWidth;
    });
    assert.equal(fits, true, 'a long name wraps inside the panel');
    await clean();
  });
});

describe('the empty state', () => {
  const note = (page) => page.evaluate(() => {
    const p = document.querySelector('#empty .net-note');
    return p && { text: p.firstChild.textContent.trim(), button: p.querySelector('button').textContent };
  });

  test('points to the check when the last cycle has findings, and the pointer opens it with the focus', async () => {
    for (const [lang, locale, other] of [['fr', 'fr-CA', 'en'], ['en', 'en-CA', 'fr']]) {
      const { page, clean } = await h.open({ locale, document: nothingFound(), network: networkDocument() });
      await until(async () => (await note(page)) !== null, 'the pointer to the check');
      assert.deepEqual(await note(page), { text: status[lang].note, button: status[lang].open });
      // The empty state's own texts and offer stay.
      assert.equal(await page.locator('#empty li').count(), 4);
      assert.equal(await page.locator('#empty button.offer').count(), 1);

      // A language switch keeps the focus on the pointer.
      await page.focus('#empty .net-open');
      await page.evaluate(() => document.getElementById('lang').click());
      assert.deepEqual(await note(page), { text: status[other].note, button: status[other].open });
      assert.equal(await page.evaluate(() => document.activeElement.className), 'net-open');

      await page.keyboard.press('Enter');
      await findingsShown(page);
      assert.equal((await readCheck(page)).open, true);
      assert.equal(await page.getAttribute('#offer', 'aria-expanded'), 'true');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'netTitle');
      // Read once for the empty state and once as the panel opened.
      assert.equal(h.server.networkRequests.length, 2);
      await clean();
      await h.closePages();
    }
  });

  test('says nothing of the check when it has no findings the page knows, or when devices are only hidden', async () => {
    const unknownOnly = { ...networkDocument(), findings: [{ key: 'a-newer-finding', interface: 'eth0' }] };
    for (const network of [quietNetwork(), unknownOnly]) {
      const { page, clean } = await h.open({ document: nothingFound(), network });
      await until(() => h.server.networkRequests.length === 1, 'the read for the empty state');
      await settle(page, h.server);
      await expectText(page, '#empty h2', 'Aucun contrôleur trouvé');
      assert.equal(await note(page), null, JSON.stringify(network.findings));
      await clean();
      await h.closePages();
    }

    // Devices known but hidden by the switch: the empty state is not "nothing
    // found", and a cycle reads nothing while the panel is closed.
    const legacy = { ...nothingFound(), devices: [device({ name: 'WLED-Cave', service: 'wled', ip: '10.0.0.9' })] };
    const { page, clean } = await h.open({ clock: true, document: legacy, network: networkDocument() });
    await page.uncheck('#legacy');
    h.server.document = later(legacy, 1);
    await nextPoll(page);
    await settle(page, h.server);
    assert.equal(await page.locator('#empty').isVisible(), true);
    assert.equal(h.server.networkRequests.length, 0);
    assert.equal(await note(page), null);
    await clean();
  });

  test('follows the cycles: the pointer comes and goes with the findings', async () => {
    const { page, clean } = await h.open({ clock: true, document: nothingFound(), network: quietNetwork() });
    await until(() => h.server.networkRequests.length === 1, 'the read at load');
    // [network served at the next cycle, pointer shown]
    const steps = [[networkDocument(), true], [quietNetwork(), false], [networkDocument(), true]];
    for (const [i, [network, pointer]] of steps.entries()) {
      h.server.network = network;
      h.server.document = later(nothingFound(), i + 1);
      await nextPoll(page);
      await until(() => h.server.networkRequests.length === i + 2, `the read after cycle ${i + 1}`);
      await until(async () => ((await note(page)) !== null) === pointer, `pointer ${pointer} after cycle ${i + 1}`);
    }
    // While a cycle runs, the empty state is "searching" and points nowhere.
    h.server.document = { ...later(nothingFound(), steps.length), scanning: true };
    await nextPoll(page);
    assert.equal(await note(page), null);
    await clean();
  });
});
