// The network check's words: every finding the tool sends, in both
// languages, names what it was sent with; what the page does not know is
// left out or shown as sent, and nothing in the document breaks the words.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import {
  detailsLines, findingLines, findingWords, interfaceLabel, interfaceLines, routesLine, skippedLines, windowsLines,
} from '../../src/web/page/network.js';
import { strings } from '../../src/web/page/strings.js';

const langs = ['fr', 'en'];

// A document whose interfaces give the findings their addresses.
const doc = {
  interfaces: [
    { name: 'Wi-Fi', address: '192.168.1.20', prefix: 24 },
    { name: 'eth0', address: '10.0.0.5', prefix: 16 },
  ],
};

// Every key the tool sends, with its parameters, and the texts that its
// words must hold in each language (numbers chosen to appear nowhere else).
const categoryWords = { public: { fr: 'public', en: 'Public' }, private: { fr: 'privé', en: 'Private' } };
const cases = [
  [{ key: 'no-network' }, { fr: [], en: [] }],
  [{ key: 'firewall-blocks', interface: 'Wi-Fi', category: 'public' },
    { fr: ['Wi-Fi (192.168.1.20)', categoryWords.public.fr], en: ['Wi-Fi (192.168.1.20)', categoryWords.public.en] }],
  [{ key: 'listener-failed', interface: 'eth0', error: 'EADDRINUSE' },
    { fr: ['eth0 (10.0.0.5)', 'EADDRINUSE'], en: ['eth0 (10.0.0.5)', 'EADDRINUSE'] }],
  [{ key: 'tunnel-route', interface: 'wg0' }, { fr: ['wg0'], en: ['wg0'] }],
  [{ key: 'nothing-heard', interface: 'Wi-Fi' }, { fr: ['Wi-Fi (192.168.1.20)'], en: ['Wi-Fi (192.168.1.20)'] }],
  [{ key: 'nothing-heard', interface: 'Wi-Fi', category: 'private' },
    { fr: ['Wi-Fi (192.168.1.20)', categoryWords.private.fr], en: ['Wi-Fi (192.168.1.20)', categoryWords.private.en] }],
  [{ key: 'no-controller-answered', interface: 'eth0', hosts: 37 },
    { fr: ['eth0 (10.0.0.5)', '37'], en: ['eth0 (10.0.0.5)', '37'] }],
  [{ key: 'no-details', count: 43 }, { fr: ['43'], en: ['43'] }],
  [{ key: 'silent-to-search', count: 29 }, { fr: ['29'], en: ['29'] }],
  [{ key: 'other-network', count: 53 }, { fr: ['53'], en: ['53'] }],
];

// Whether `words` holds `part` whole: a number not as a piece of a larger one.
const holds = (words, part) => new RegExp('(^|[^\\w.])' + part.replace(/[.()]/g, '\\$&') + '($|[^\\w])').test(words);

test('every finding reads as what was seen, then what to try, naming all its parameters, in both languages', () => {
  const seen = { fr: new Set(), en: new Set() };
  for (const [finding, wanted] of cases) {
    for (const lang of langs) {
      const words = findingWords(finding, doc, strings[lang]);
      const what = `${JSON.stringify(finding)} ${lang}`;
      assert.ok(Array.isArray(words) && words.length === 2, what);
      const [symptom, advice] = words;
      assert.match(symptom, /\S.*[.:]$/, what);
      assert.match(advice, /\S.*\.$/, what);
      for (const part of wanted[lang]) assert.ok(holds(symptom + ' ' + advice, part), `${what}: ${part}`);
      seen[lang].add(symptom);
    }
    // The two languages are two texts.
    assert.notDeepEqual(findingWords(finding, doc, strings.fr), findingWords(finding, doc, strings.en));
  }
  // No two findings read alike.
  for (const lang of langs) assert.equal(seen[lang].size, cases.length);
});

test('a Public network where nothing was heard suggests making it Private; another network does not', () => {
  const advice = (category, lang) =>
    findingWords({ key: 'nothing-heard', interface: 'Wi-Fi', category }, doc, strings[lang])[1];
  for (const [lang, privateWord] of [['fr', /privé/], ['en', /Private/]]) {
    assert.match(advice('public', lang), privateWord, lang);
    for (const category of [undefined, 'private', 'domain', 'unknown']) {
      assert.doesNotMatch(advice(category, lang), privateWord, `${lang} ${category}`);
    }
  }
});

test('findings keep the order sent; unknown keys and what is not a finding are left out', () => {
  const lines = findingLines({
    ...doc,
    findings: [
      { key: 'tunnel-route', interface: 'wg0' }, { key: 'sunspots', level: 9 }, null, 'no-network', ['no-network'],
      { key: 'toString' }, { key: '__proto__' }, {}, { key: 'no-network' },
    ],
  }, strings.en);
  assert.deepEqual(lines.map(([symptom]) => symptom), [
    'Traffic leaves this computer through wg0, a tunnel or VPN.',
    'This computer has no usable network address.',
  ]);
  for (const notADocument of [null, undefined, [], 'x', 7, { findings: 'no-network' }, { findings: { 0: {} } }]) {
    assert.deepEqual(findingLines(notADocument, strings.fr), [], JSON.stringify(notADocument));
  }
});

test('missing or odd parameters give words, never an error, and values stay as sent', () => {
  const hostile = '<img src=x onerror="alert(1)">';
  const t = strings.en;
  // [finding, a text its words hold]
  const odd = [
    [{ key: 'listener-failed' }, 'an interface'],
    [{ key: 'listener-failed', interface: 'eth0' }, 'unknown error'],
    [{ key: 'listener-failed', interface: hostile, error: hostile }, hostile],
    [{ key: 'no-controller-answered', interface: 'eth0', hosts: 1e308 }, '1e+308'],
    [{ key: 'no-controller-answered', interface: 'eth0', hosts: '12' }, ' 0 other devices'],
    [{ key: 'no-details', count: NaN }, '0 controllers'],
    [{ key: 'other-network', count: -Infinity }, '0 controllers'],
    [{ key: 'nothing-heard', interface: 'eth1', category: 'guest' }, 'a guest network'],
    [{ key: 'nothing-heard', interface: 'eth1', category: 'unknown' }, 'eth1.'],
    [{ key: 'firewall-blocks', interface: { toString: 1 }, category: { toString: 1 } }, 'on an interface.'],
    [{ key: { toString: 1 } }, null],
  ];
  for (const [finding, part] of odd) {
    const words = findingWords(finding, doc, t);
    if (part === null) {
      assert.equal(words, null);
      continue;
    }
    assert.ok(words.join(' ').includes(part), `${JSON.stringify(finding)}: ${words}`);
  }
  assert.equal(interfaceLabel('Wi-Fi', { interfaces: [{ name: 'Wi-Fi' }] }, t), 'Wi-Fi');
  assert.equal(interfaceLabel('Wi-Fi', { interfaces: 'Wi-Fi' }, t), 'Wi-Fi');
  assert.equal(interfaceLabel('', doc, strings.fr), 'une interface');
});

test('each interface line gives its address, kind, what was sent and heard, and its sockets\' errors', () => {
  const interfaces = [
    { name: 'Wi-Fi', address: '192.168.1.20', prefix: 24, kind: 'wifi', query: { ok: true }, listener: { ok: true },
      sent: 12, received: 1, hosts: 1, named: 1 },
    { name: 'eth0', address: '10.0.0.5', prefix: 16, kind: 'ethernet', query: { ok: false, error: 'EACCES', code: 13 },
      listener: { ok: false, error: 'EADDRINUSE', code: 98 }, sent: 0, received: 7, hosts: 3, named: 0 },
    { name: 'tap0', address: '10.8.0.2', prefix: 24, kind: 'hologram', listener: { ok: false }, sent: 2 },
    { address: '10.9.0.2' },
    null,
  ];
  assert.deepEqual(interfaceLines({ interfaces }, strings.en), [
    { name: 'Wi-Fi', line: '192.168.1.20/24, Wi-Fi: sent 12 queries, heard 1 message from 1 host, 1 controller named',
      errors: [] },
    { name: 'eth0', line: '10.0.0.5/16, Ethernet: sent 0 queries, heard 7 messages from 3 hosts, 0 controllers named',
      errors: ['Could not send queries: EACCES (13)', 'Could not listen: EADDRINUSE (98)'] },
    { name: 'tap0', line: '10.8.0.2/24, hologram: sent 2 queries, heard 0 messages from 0 hosts, 0 controllers named',
      errors: ['Could not listen: unknown error'] },
    { name: 'an interface', line: '10.9.0.2: sent 0 queries, heard 0 messages from 0 hosts, 0 controllers named',
      errors: [] },
  ]);
  assert.deepEqual(interfaceLines({ interfaces }, strings.fr)[1], {
    name: 'eth0', line: '10.0.0.5/16, Ethernet : 0 requêtes envoyées, 7 messages reçus de 3 hôtes, 0 contrôleurs nommés',
    errors: ["Envoi des requêtes impossible : EACCES (13)", 'Écoute impossible : EADDRINUSE (98)'],
  });
});

test('interfaces left out read with their reason in words', () => {
  const skipped = [
    { name: 'eth1', reason: 'down' }, { name: 'lo', reason: 'loopback' }, { name: 'dummy0', reason: 'no multicast' },
    { name: 'sit0', reason: 'no IPv4' }, { name: 'eth2', reason: 'link-local only' }, { name: 'x', reason: 'moon phase' },
  ];
  assert.deepEqual(skippedLines({ skipped }, strings.en), [
    'eth1: not used (turned off or unplugged)', 'lo: not used (loopback, this computer only)',
    'dummy0: not used (no multicast)', 'sit0: not used (no IPv4 address)',
    'eth2: not used (only a link-local address, 169.254.x.x)', 'x: not used (moon phase)',
  ]);
  const fr = skippedLines({ skipped }, strings.fr);
  assert.equal(fr.length, skipped.length);
  assert.equal(new Set(fr).size, skipped.length);
  assert.equal(fr[0], 'eth1 : non utilisée (désactivée ou débranchée)');
});

test('the routes and the last info pass, with each failure\'s reason, within a bound', () => {
  assert.equal(routesLine({ routes: { multicast: 'eth0', default: 'wg0' } }, strings.en),
    'Multicast DNS route: eth0; default route: wg0');
  assert.equal(routesLine({ routes: { multicast: 'eth0', default: null } }, strings.fr),
    'Route du DNS multicast : eth0 ; route par défaut : aucune');
  assert.equal(routesLine({ routes: { multicast: null, default: null } }, strings.en), '');
  assert.equal(routesLine({}, strings.en), '');

  assert.equal(detailsLines({ details: { asked: 0, answered: 0, failed: [] } }, strings.en), null);
  const reasons = ['timeout', 'refused', 'unreachable', 'http 404', 'not a controller', 'too large', 'http x', 'gremlins',
    'cut short', 'bad reply', 'too many redirects', 'not started'];
  const failed = reasons.map((reason, i) => ({ id: `c${i}.local`, ip: `10.0.0.${i}`, reason }));
  assert.deepEqual(detailsLines({ details: { asked: 13, answered: 1, failed } }, strings.en), {
    summary: 'Details asked: 13, answered: 1',
    failed: [
      '10.0.0.0 (c0.local): no answer in time', '10.0.0.1 (c1.local): connection refused',
      '10.0.0.2 (c2.local): unreachable', '10.0.0.3 (c3.local): HTTP answer 404',
      '10.0.0.4 (c4.local): not a controller', '10.0.0.5 (c5.local): reply too large',
      '10.0.0.6 (c6.local): http x', '10.0.0.7 (c7.local): gremlins',
      '10.0.0.8 (c8.local): reply cut short', '10.0.0.9 (c9.local): unreadable reply',
      '10.0.0.10 (c10.local): too many redirects', '10.0.0.11 (c11.local): request not sent',
    ],
  });
  // Twenty named one by one, then the rest counted.
  const many = Array.from({ length: 25 }, (_, i) => ({ ip: `10.1.0.${i}`, reason: 'timeout' }));
  const lines = detailsLines({ details: { asked: many.length, answered: 0, failed: many } }, strings.fr).failed;
  assert.equal(lines.length, 21);
  assert.equal(lines[0], '10.1.0.0 : pas de réponse à temps');
  assert.equal(lines.at(-1), 'et 5 autres');
});

// The edges of the lines above: a route known only as the default, a pass
// where every controller answered, and exactly as many failures as are named.
test('a default route alone, a pass without failure, and failures just within the bound', () => {
  assert.equal(routesLine({ routes: { multicast: null, default: 'wg0' } }, strings.en),
    'Multicast DNS route: none; default route: wg0');
  assert.deepEqual(detailsLines({ details: { asked: 3, answered: 3, failed: [] } }, strings.en),
    { summary: 'Details asked: 3, answered: 3', failed: [] });
  const twenty = Array.from({ length: 20 }, (_, i) => ({ ip: `10.1.0.${i}`, reason: 'refused' }));
  const lines = detailsLines({ details: { asked: 20, answered: 0, failed: twenty } }, strings.en).failed;
  assert.deepEqual([lines.length, lines.at(-1)], [20, '10.1.0.19: connection refused']);
});

test('what Windows tells reads a line each, and what it could not read is unknown or left out', () => {
  assert.deepEqual(windowsLines({ windows: null }, strings.en), []);
  assert.deepEqual(windowsLines({}, strings.en), []);
  const windows = {
    networks: [
      { interface: 'Wi-Fi', category: 'public', firewall: true },
      { interface: 'Ethernet', category: 'domain', firewall: false },
      { interface: 'Ethernet 2', category: 'unknown', firewall: null },
      'Wi-Fi 2',
    ],
    blockRules: 2,
    unicastReplies: false,
  };
  assert.deepEqual(windowsLines({ windows }, strings.en), [
    'Wi-Fi: Public network, firewall on', 'Ethernet: Domain network, firewall off',
    'Ethernet 2: network of unknown category, firewall unknown',
    'Firewall rules that block this program: 2', 'Unicast replies to multicast: turned off',
  ]);
  assert.deepEqual(windowsLines({ windows }, strings.fr), [
    'Wi-Fi : réseau public, pare-feu activé', 'Ethernet : réseau de domaine, pare-feu désactivé',
    'Ethernet 2 : réseau de catégorie inconnue, pare-feu inconnu',
    'Règles du pare-feu qui bloquent ce programme : 2', 'Réponses unicast au multicast : désactivées',
  ]);
  // As under Wine: every field unknown.
  assert.deepEqual(windowsLines({ windows: { networks: [], blockRules: null, unicastReplies: null } }, strings.fr), []);
});
