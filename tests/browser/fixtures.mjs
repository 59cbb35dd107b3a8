// Canned devices documents and what the page must make of them.
import { device } from './server.mjs';

export const scanTime = Date.parse('2026-06-01T14:03:07Z');

// Labels of the detail rows, by key, in each language.
export const labels = {
  fr: { ip: 'IP', host: 'Hôte', ver: 'Version', leds: 'DEL', mac: 'MAC', pending: 'en attente…', old: 'Pré-2.0', offline: 'hors ligne' },
  en: { ip: 'IP', host: 'Host', ver: 'Version', leds: 'LEDs', mac: 'MAC', pending: 'pending…', old: 'Pre-2.0', offline: 'offline' },
};

// Each case: the device as the tool sends it, and the card expected for it.
// rows: [label key, value]; a value of the form {pending: ':81'} is the
// pending text followed by that suffix. link/copy are null when absent.
export const cardCases = [
  {
    device: device({ name: 'WLED-Salon', instance: 'WLED-Salon._wled._tcp.local', service: 'wled', host: 'wled-a1b2c3',
      ip: '192.168.1.20', port: 80, version: '0.14.4', leds: 120, mac: 'a4cf12aabbcc' }),
    name: 'Corvalite-Salon', badge: 'old',
    rows: [['ip', '192.168.1.20'], ['ver', '0.14.4'], ['leds', '120'], ['mac', 'a4cf12aabbcc']],
    link: 'http://192.168.1.20/', copy: '192.168.1.20',
  },
  {
    device: device({ name: 'wled', service: 'wled', host: 'WLEDX', ip: '192.168.1.21', port: 0 }),
    name: 'Corvalite', badge: 'old',
    rows: [['ip', '192.168.1.21']],
    link: 'http://192.168.1.21/', copy: '192.168.1.21',
  },
  {
    device: device({ name: 'Wled_2', host: 'atelier.local', ip: '192.168.1.22', port: 81, version: '2.0.1', leds: 60, mac: '' }),
    name: 'Corvalite_2', badge: 'new',
    rows: [['ip', '192.168.1.22:81'], ['host', 'atelier.local'], ['ver', '2.0.1'], ['leds', '60']],
    link: 'http://192.168.1.22:81/', copy: '192.168.1.22',
  },
  {
    device: device({ name: 'WLED Cuisine', host: 'cuisine.local', ip: '192.168.1.23', port: 80 }),
    name: 'Corvalite Cuisine', badge: 'new',
    rows: [['ip', '192.168.1.23'], ['host', 'cuisine.local']],
    link: 'http://192.168.1.23/', copy: '192.168.1.23',
  },
  {
    device: device({ name: 'wledstrip', host: 'wledstrip.local', ip: '192.168.1.24' }),
    name: 'wledstrip', badge: 'new',
    rows: [['ip', '192.168.1.24']],
    link: 'http://192.168.1.24/', copy: '192.168.1.24',
  },
  {
    device: device({ name: 'my-wled', host: 'my-wled.local', ip: '192.168.1.25' }),
    name: 'my-wled', badge: 'new',
    rows: [['ip', '192.168.1.25'], ['host', 'my-wled.local']],
    link: 'http://192.168.1.25/', copy: '192.168.1.25',
  },
  {
    device: device({ name: `Tom's <b>bar</b> & "grill"`, host: 'a&b<c>.local', ip: '192.168.1.26', version: `1.0'<i>`,
      mac: '<u>aa</u>', leds: 3 }),
    name: `Tom's <b>bar</b> & "grill"`, badge: 'new',
    rows: [['ip', '192.168.1.26'], ['host', 'a&b<c>.local'], ['ver', `1.0'<i>`], ['leds', '3'], ['mac', '<u>aa</u>']],
    link: 'http://192.168.1.26/', copy: '192.168.1.26',
  },
  {
    device: device({ name: '<img src=x onerror="window.__injected=1">', ip: '192.168.1.27' }),
    name: '<img src=x onerror="window.__injected=1">', badge: 'new',
    rows: [['ip', '192.168.1.27']],
    link: 'http://192.168.1.27/', copy: '192.168.1.27',
  },
  {
    device: device({ name: 'Atelier', host: 'atelier-2.local', ip: '', port: 81 }),
    name: 'Atelier', badge: 'new',
    rows: [['ip', { pending: ':81' }], ['host', 'atelier-2.local']],
    link: null, copy: null,
  },
  {
    device: device({ name: 'Entrée', ip: '', port: 0 }),
    name: 'Entrée', badge: 'new',
    rows: [['ip', { pending: '' }]],
    link: null, copy: null,
  },
  {
    device: device({ name: 'Garage', ip: '192.168.1.30', online: false, version: '2.0.0' }),
    name: 'Garage', badge: 'new', offline: true,
    rows: [['ip', '192.168.1.30'], ['ver', '2.0.0']],
    link: 'http://192.168.1.30/', copy: '192.168.1.30',
  },
  {
    device: device({ name: 'WLED-Cave', service: 'wled', ip: '192.168.1.31', online: false }),
    name: 'Corvalite-Cave', badge: 'old', offline: true,
    rows: [['ip', '192.168.1.31']],
    link: 'http://192.168.1.31/', copy: '192.168.1.31',
  },
];

export const cardsDocument = () => ({
  devices: cardCases.map((c) => c.device),
  interfaces: ['Ethernet (192.168.1.10)', 'Wi-Fi (192.168.1.11)'],
  lastScan: scanTime,
  scanning: false,
});

// A small, ordinary network, for the screenshots and the search and switch tests.
export const homeDocument = () => ({
  devices: [
    device({ name: 'Salon', instance: 'salon._corvalite._tcp.local', host: 'salon.local', ip: '192.168.1.40',
      version: '2.1.0', leds: 300, mac: 'A4:CF:12:0B:1C:2D' }),
    device({ name: 'Chambre', instance: 'chambre._corvalite._tcp.local', host: 'chambre.local', ip: '192.168.1.41',
      port: 8080, version: '2.1.0', leds: 144, mac: 'A4:CF:12:0B:1C:2E' }),
    device({ name: 'Atelier', instance: 'atelier._corvalite._tcp.local', host: 'atelier.local', ip: '', port: 0 }),
    device({ name: 'WLED-Terrasse', instance: 'wled-terrasse._wled._tcp.local', service: 'wled', host: 'wled-0b1c2f',
      ip: '192.168.1.42', version: '0.14.4', leds: 60, mac: 'a4cf120b1c2f' }),
    device({ name: 'Garage', instance: 'garage._corvalite._tcp.local', host: 'garage.local', ip: '192.168.1.43',
      version: '2.0.3', leds: 90, mac: 'A4:CF:12:0B:1C:30', online: false }),
  ],
  interfaces: ['Ethernet (192.168.1.10)'],
  lastScan: scanTime,
  scanning: false,
});

// The network check of a Windows computer where several things stand in the
// way: a firewall on a Public Wi-Fi, a listener that could not open, a VPN
// holding the default route, and controllers seen only by address.
export const networkDocument = () => ({
  scanning: false,
  lastScan: scanTime,
  interfaces: [
    { name: 'Wi-Fi', address: '192.168.1.20', prefix: 24, kind: 'wifi', query: { ok: true }, listener: { ok: true },
      sent: 12, received: 0, hosts: 0, named: 0 },
    { name: 'Ethernet', address: '10.0.0.5', prefix: 16, kind: 'ethernet', query: { ok: true },
      listener: { ok: false, error: 'WSAEADDRINUSE', code: 10048 }, sent: 12, received: 7, hosts: 3, named: 0 },
    { name: 'WireGuard', address: '10.66.0.2', prefix: 32, kind: 'tunnel', query: { ok: false, error: 'WSAEACCES',
      code: 10013 }, listener: { ok: true }, sent: 0, received: 1, hosts: 1, named: 1 },
  ],
  skipped: [{ name: 'vEthernet (WSL)', reason: 'link-local only' }, { name: 'Bluetooth', reason: 'down' }],
  routes: { multicast: 'Wi-Fi', default: 'WireGuard' },
  details: {
    asked: 3, answered: 1, failed: [
      { id: 'salon._corvalite._tcp.local', ip: '192.168.1.40', reason: 'timeout' },
      { id: '10.1.2.7.address', ip: '10.1.2.7', reason: 'http 404' },
    ],
  },
  windows: { networks: [{ interface: 'Wi-Fi', category: 'public', firewall: true }], blockRules: 1, unicastReplies: true },
  findings: [
    { key: 'firewall-blocks', interface: 'Wi-Fi', category: 'public' },
    { key: 'listener-failed', interface: 'Ethernet', error: 'WSAEADDRINUSE' },
    { key: 'tunnel-route', interface: 'WireGuard' },
    { key: 'nothing-heard', interface: 'Wi-Fi', category: 'public' },
    { key: 'no-controller-answered', interface: 'Ethernet', hosts: 3 },
    { key: 'no-details', count: 2 },
    { key: 'silent-to-search', count: 1 },
    { key: 'other-network', count: 4 },
  ],
});

// A site where something is wrong with most controllers, and the health
// document the tool gives for it: Salon restarts and has a weak signal,
// Garage (offline) dropped out twice, Terrasse is short of memory, two
// controllers are named Cuisine and two hold one IP. Chambre is sound;
// Atelier has not given its details yet.
export const restartAt = Date.parse('2026-06-01T18:02:00Z');  // 14:02 in Toronto, the tests' time zone

export const siteDocument = () => ({
  devices: [
    device({ id: 'salon', name: 'Salon', host: 'salon.local', ip: '192.168.1.40', version: '2.1.0', leds: 300,
      mac: 'A4:CF:12:0B:1C:2D', product: 'Barre RGBW 2 m' }),
    device({ id: 'chambre', name: 'Chambre', host: 'chambre.local', ip: '192.168.1.41', port: 8080, version: '2.1.0',
      leds: 144, mac: 'A4:CF:12:0B:1C:2E', product: 'Ruban 5 m' }),
    device({ id: 'atelier', name: 'Atelier', host: 'atelier.local', ip: '', port: 0 }),
    device({ id: 'terrasse', name: 'WLED-Terrasse', service: 'wled', host: 'wled-0b1c2f', ip: '192.168.1.42',
      version: '0.14.4', leds: 60, mac: 'a4cf120b1c2f' }),
    device({ id: 'cuisine-1', name: 'Cuisine', host: 'cuisine-1.local', ip: '192.168.1.44', version: '2.1.0' }),
    device({ id: 'cuisine-2', name: 'cuisine', host: 'cuisine-2.local', ip: '192.168.1.45', version: '2.1.0' }),
    device({ id: 'bureau', name: 'Bureau', host: 'bureau.local', ip: '192.168.1.50', version: '2.1.0' }),
    device({ id: 'entree', name: 'Entrée', host: 'entree.local', ip: '192.168.1.50', version: '2.1.0' }),
    device({ id: 'garage', name: 'Garage', host: 'garage.local', ip: '192.168.1.43', version: '2.0.3', leds: 90,
      mac: 'A4:CF:12:0B:1C:30', online: false }),
  ],
  interfaces: ['Ethernet (192.168.1.10)'],
  lastScan: scanTime,
  scanning: false,
});

const healthEntry = (id, values) => ({
  id, signal: null, rssi: null, channel: null, bssid: null, uptime: null, heap: null, restarts: 0, lastRestart: null,
  dropouts: 0, firstSeen: scanTime - 600000, checkedAt: scanTime, ...values,
});

export const siteHealth = () => ({
  devices: [
    healthEntry('salon', { signal: 32, rssi: -82, channel: 6, bssid: 'AA:BB:CC:00:11:22', uptime: 95, heap: 60000,
      restarts: 3, lastRestart: restartAt }),
    healthEntry('chambre', { signal: 78, rssi: -56, channel: 11, bssid: 'AA:BB:CC:00:11:23', uptime: 273600,
      heap: 90000 }),
    healthEntry('atelier', { checkedAt: null }),
    healthEntry('terrasse', { signal: 64, rssi: -66, channel: 1, uptime: 7500, heap: 8000 }),
    healthEntry('cuisine-1', { signal: 70, channel: 6, uptime: 3600 }),
    healthEntry('cuisine-2', { signal: 71, channel: 6, uptime: 45 }),
    healthEntry('bureau', { signal: 90, channel: 1, uptime: 600 }),
    healthEntry('entree', { signal: 88, channel: 1, uptime: 601 }),
    healthEntry('garage', { signal: 55, channel: 11, uptime: 120, dropouts: 2 }),
  ],
  problems: [
    { key: 'restarting', ids: ['salon'], devices: [{ id: 'salon', count: 3, last: restartAt }] },
    { key: 'dropping', ids: ['garage'], devices: [{ id: 'garage', count: 2 }] },
    { key: 'weak-signal', ids: ['salon'], devices: [{ id: 'salon', signal: 32, rssi: -82, channel: 6 }] },
    { key: 'low-memory', ids: ['terrasse'], devices: [{ id: 'terrasse', bytes: 8000 }] },
    { key: 'duplicate-name', ids: ['cuisine-1', 'cuisine-2'], name: 'Cuisine' },
    { key: 'shared-address', ids: ['bureau', 'entree'], ip: '192.168.1.50' },
  ],
});
