// The device fields a card shows: the one table that the poller (which
// sends them, in this order, for every device that changed) and the page
// (which makes its devices from them) both read. To show another field,
// add it here, then its row in cards.js or its column in columns.js, and
// its label in strings.js.
import { text } from './text.js';

// The tool names a device found by address "ADDRESS.address", which no
// multicast DNS name ends with, and gives it no host.
const foundByAddress = (d) => text(d.host) === '' && text(d.id).endsWith('.address');

// { name, read }: the device's key on the page, and how it is read from the
// devices document's entry (by default, the entry's key of that name).
export const cardFields = [
  { name: 'name' },
  { name: 'instance' },
  { name: 'service' },
  { name: 'host' },
  { name: 'ip' },
  { name: 'port' },
  { name: 'version' },
  { name: 'mac' },
  { name: 'leds' },
  { name: 'online' },
  { name: 'product' },
  { name: 'lastSeen' },
  { name: 'byAddress', read: foundByAddress },
  // Not shown: the key of the device's health (health.js).
  { name: 'id' },
];

// The values the poller sends for a document's entry.
export const fieldValues = (entry) => cardFields.map((f) => (f.read ? f.read(entry) : entry[f.name]));

// The page's device from the values the poller sent.
export function deviceOf(values) {
  const device = {};
  cardFields.forEach((f, i) => { device[f.name] = values[i]; });
  return device;
}
