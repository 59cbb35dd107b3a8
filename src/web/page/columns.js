// The table's columns and how each sorts (no DOM): one table of {key,
// label in the string table, sort kind, value}, read by the table's
// markup, its sorting and the CSV export. Text sorts by the page's
// language, IP addresses by their numbers, versions by their numeric parts;
// a cell with nothing to sort by goes last in either direction. The health
// columns (`health`) read the device's health record (health.js), the
// value's third argument; the list's column (`list`) reads the device's
// place beside the list loaded (listRank), its fourth.
import { badgeText } from './cards.js';
import { problemRank } from './health.js';
import { clean, num, text } from './text.js';
import { compareParts, versionParts } from './versions.js';

export const columns = [
  { key: 'online', label: 'online', sort: 'online', value: (d) => d.online === true },
  { key: 'name', label: 'name', sort: 'text', value: (d) => clean(d.name) },
  { key: 'badge', label: 'kind', sort: 'text', value: (d, t) => badgeText(d, t) },
  { key: 'ip', label: 'ip', sort: 'ip', value: (d) => text(d.ip) },
  { key: 'host', label: 'host', sort: 'text', value: (d) => text(d.host) },
  { key: 'version', label: 'ver', sort: 'version', value: (d) => text(d.version) },
  { key: 'leds', label: 'leds', sort: 'number', value: (d) => num(d.leds) },
  { key: 'mac', label: 'mac', sort: 'text', value: (d) => text(d.mac) },
  { key: 'product', label: 'product', sort: 'text', value: (d) => text(d.product) },
  { key: 'signal', label: 'signal', sort: 'count', health: true, value: (d, t, h) => (h ? h.signal : null) },
  { key: 'uptime', label: 'uptime', sort: 'count', health: true, value: (d, t, h) => (h ? h.uptime : null) },
  { key: 'restarts', label: 'restarts', sort: 'count', health: true, value: (d, t, h) => (h ? h.restarts : null) },
  { key: 'problems', label: 'problems', sort: 'count', health: true, value: (d, t, h) => problemRank(h) },
  { key: 'list', label: 'listColumn', sort: 'count', list: true, value: (d, t, h, rank) => rank },
];

// A device's status beside the list (compare.js: new 0, found 1, changed 2)
// as the List column sorts it: found, new, changed, then the entries not
// found, which come after the devices in any sort.
const statusRanks = [1, 0, 2];
export const listRank = (status) => (status === undefined || status === null ? null : statusRanks[status]);

export const columnByKey = new Map(columns.map((c) => [c.key, c]));

const ipPattern = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

// An IPv4 address as one number, or null.
export function ipNumber(ip) {
  const m = ipPattern.exec(text(ip));
  if (!m) return null;
  const parts = m.slice(1).map(Number);
  return parts.some((p) => p > 255) ? null : ((parts[0] * 256 + parts[1]) * 256 + parts[2]) * 256 + parts[3];
}

// A cell's sort key by its column's kind: null when there is nothing to
// sort by (empty text, no address, no LED count, a version without numbers,
// an unknown count).
export function sortKey(kind, value) {
  switch (kind) {
    case 'online': return value ? 0 : 1;
    case 'ip': return ipNumber(value);
    case 'version': return versionParts(value);
    case 'number': return value > 0 ? value : null;
    case 'count': return typeof value === 'number' ? value : null;
    default: return value === '' ? null : value;
  }
}

// Compares two non-null keys of one kind; `collator` orders texts.
export function compareKeys(kind, a, b, collator) {
  if (kind === 'version') return compareParts(a, b);
  if (kind === 'text') return collator.compare(a, b);
  return a - b;
}

// The positions `0..count-1` in the column's order: `keyAt(i)` is position
// i's key; `descending` turns the order of keys, while positions with equal
// keys keep their order and those without a key go last.
export function sortedPositions(count, keyAt, kind, descending, collator) {
  const keys = new Array(count);
  for (let i = 0; i < count; i++) keys[i] = keyAt(i);
  return orderOf(keys, kind, descending, collator);
}

// How two positions compare in the order of their keys (see sortedPositions).
function positionOrder(keys, kind, descending, collator) {
  const sign = descending ? -1 : 1;
  return (x, y) => {
    const a = keys[x];
    const b = keys[y];
    if (a === null || b === null) return a === b ? x - y : a === null ? 1 : -1;
    return sign * compareKeys(kind, a, b, collator) || x - y;
  };
}

// The positions of `keys` (made once per device, so that sorting compares
// them and nothing else) in the column's order.
export function orderOf(keys, kind, descending, collator) {
  const order = Array.from({ length: keys.length }, (_, i) => i);
  return order.sort(positionOrder(keys, kind, descending, collator));
}

// `order` (the order of `keys` before the positions in `moved` took new
// keys) brought up to date: the moved positions are taken out and put back
// each at its place, found by halving, so that a few changed devices cost a
// few comparisons each instead of a sort of the whole list.
export function reorder(order, keys, moved, kind, descending, collator) {
  const compare = positionOrder(keys, kind, descending, collator);
  const out = new Set(moved);
  const kept = order.filter((i) => !out.has(i));
  const placed = [...out].sort(compare);
  const result = [];
  let from = 0;
  for (const i of placed) {
    let lo = from;
    let hi = kept.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (compare(kept[mid], i) < 0) lo = mid + 1; else hi = mid;
    }
    for (; from < lo; from++) result.push(kept[from]);
    result.push(i);
  }
  for (; from < kept.length; from++) result.push(kept[from]);
  return result;
}

// Whether two keys of one kind put a device in the same place.
export const sameKey = (kind, a, b, collator) =>
  a === b || (a !== null && b !== null && compareKeys(kind, a, b, collator) === 0);

// The sort kept in local storage, as "key:asc" or "key:desc"; null when
// missing or not one of the table's columns.
export function readSort(stored) {
  const m = /^([a-z]+):(asc|desc)$/.exec(text(stored));
  return m && columnByKey.has(m[1]) ? { key: m[1], descending: m[2] === 'desc' } : null;
}

export const writeSort = (sort) => sort.key + ':' + (sort.descending ? 'desc' : 'asc');
