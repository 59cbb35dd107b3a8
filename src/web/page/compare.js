// The devices held beside a list of the controllers expected (no DOM): which
// entry each device is, what changed since the list was written, and the
// marks, cards, rows and export records that show it. A listed entry and a
// device are told the same by their MACs when both have one (without regard
// to case or separators), else by the shown names when both have one
// (without regard to case), else by their IPs; each entry is at most one
// device and each device at most one entry, taken in the list's order.
import { clean, esc, text } from './text.js';

// A MAC as compared: its ASCII letters and digits, lower-cased; every other
// character separates (tests/data/mac_keys.json, which the tool runs too).
export const macKey = (mac) => text(mac).replace(/[^0-9a-z]/gi, '').toLowerCase();
export const nameKey = (name) => clean(name).trim().toLowerCase();
const ipKey = (ip) => text(ip).trim();

// What one side offers to each rule, in the rules' order; kept per object
// (a device that changes is a new object), so that a poll with a few
// changed devices makes the keys of those alone.
const madeKeys = new WeakMap();
function keysOf(side) {
  let keys = madeKeys.get(side);
  if (!keys) madeKeys.set(side, (keys = [macKey(side.mac), nameKey(side.name), ipKey(side.ip)]));
  return keys;
}

// Status of a device beside the list.
export const isNew = 0;
export const isFound = 1;
export const isChanged = 2;

// `devices[i]`: the device at position i, or null for a position that holds
// none; `entries`: the list's [{ name, ip, mac, version }]. Returns
// { entryOf (per position, the entry's index or -1), status (per position,
// Uint8Array; positions without a device are isNew and counted nowhere), changes (position -> the listed values of
// the fields that differ: { name, ip, version }, each only when it does),
// missing (indexes of the entries not found, in order), counts }.
export function compareList(devices, entries) {
  const count = devices.length;
  const entryOf = new Int32Array(count).fill(-1);
  const matched = new Uint8Array(entries.length);
  const deviceKeys = new Array(count);
  for (let i = 0; i < count; i++) {
    const d = devices[i];
    deviceKeys[i] = d ? keysOf(d) : null;
  }
  const entryKeys = entries.map(keysOf);

  // Rule r applies to a pair when neither of the rules before it does:
  // each side's devices are put in buckets by which earlier keys they have,
  // and an entry looks only in the buckets that share none of its own.
  for (let rule = 0; rule < 3; rule++) {
    const buckets = new Map();  // key -> array by mask of { at, list }
    for (let i = 0; i < count; i++) {
      const keys = deviceKeys[i];
      if (!keys || entryOf[i] >= 0 || keys[rule] === '') continue;
      let byMask = buckets.get(keys[rule]);
      if (!byMask) buckets.set(keys[rule], (byMask = []));
      const mask = maskOf(keys, rule);
      (byMask[mask] || (byMask[mask] = { at: 0, list: [] })).list.push(i);
    }
    for (let e = 0; e < entries.length; e++) {
      const keys = entryKeys[e];
      if (matched[e] || keys[rule] === '') continue;
      const byMask = buckets.get(keys[rule]);
      if (!byMask) continue;
      const mask = maskOf(keys, rule);
      let best = -1;
      let bestBucket = null;
      for (let m = 0; m < byMask.length; m++) {
        const bucket = byMask[m];
        if (!bucket || (m & mask) !== 0) continue;
        while (bucket.at < bucket.list.length && entryOf[bucket.list[bucket.at]] >= 0) bucket.at++;
        if (bucket.at < bucket.list.length && (best < 0 || bucket.list[bucket.at] < best)) {
          best = bucket.list[bucket.at];
          bestBucket = bucket;
        }
      }
      if (best < 0) continue;
      bestBucket.at++;
      entryOf[best] = e;
      matched[e] = 1;
    }
  }

  const status = new Uint8Array(count);
  const changes = new Map();
  const counts = { expected: entries.length, found: 0, missing: 0, added: 0, changed: 0 };
  for (let i = 0; i < count; i++) {
    if (!devices[i]) continue;
    if (entryOf[i] < 0) {
      counts.added++;
      continue;
    }
    counts.found++;
    const change = changedFields(devices[i], entries[entryOf[i]]);
    if (change) {
      status[i] = isChanged;
      changes.set(i, change);
      counts.changed++;
    } else {
      status[i] = isFound;
    }
  }
  const missing = [];
  for (let e = 0; e < entries.length; e++) if (!matched[e]) missing.push(e);
  counts.missing = missing.length;
  return { entryOf, status, changes, missing, counts };
}

// Bit k set: the side has the key of rule k, for the rules before `rule`.
function maskOf(keys, rule) {
  let mask = 0;
  for (let k = 0; k < rule; k++) if (keys[k] !== '') mask |= 1 << k;
  return mask;
}

// The listed values of the fields in which a found device differs from its
// entry, or null. A field one side leaves empty is not known, not changed.
export function changedFields(d, entry) {
  const change = {};
  let any = false;
  const differs = (listed, current, same) => listed !== '' && current !== '' && !same(listed, current);
  const [, listedName, listedIp] = keysOf(entry);
  const [, name, ip] = keysOf(d);
  if (differs(listedName, name, (a, b) => a === b)) { change.name = entry.name; any = true; }
  if (differs(listedIp, ip, (a, b) => a === b)) { change.ip = entry.ip; any = true; }
  if (differs(text(entry.version).trim(), text(d.version).trim(), (a, b) => a === b)) {
    change.version = entry.version;
    any = true;
  }
  return any ? change : null;
}

// The page's stand-in for an entry not found: not a device (no service, never
// online), told apart by `missing`.
// One per entry, so that an entry missing poll after poll keeps its object.
const standIns = new WeakMap();
export function missingDevice(entry) {
  let d = standIns.get(entry);
  if (!d) {
    d = { missing: true, name: entry.name, ip: entry.ip, mac: entry.mac, version: entry.version, online: false };
    standIns.set(entry, d);
  }
  return d;
}

// A missing entry's search text, as a device's is made.
export const missingHaystack = (entry) => [entry.name, entry.ip, entry.mac].join(' ').toLowerCase();

// The listed value beside the current one, as mark-up.
export const listedMark = (value, t) => '<span class="was">' + t.listedAs + esc(value) + '</span>';

const missingRows = (d) => ['ip', 'ver', 'mac'].filter((key) => (key === 'ver' ? d.version : d[key]));

// A missing entry's card shape, as cardShape gives a device's (no actions).
export const missingShape = (d) => missingRows(d).length << 1;

// A missing entry's card: its listed name, IP, version and MAC, under the
// mark "Expected, not found"; no actions, for there is nothing to reach.
export function missingCard(d, t) {
  const name = esc(d.name);
  let html = '<div class="head"><span class="dot"></span><h2 class="name" title="' + name + '">' + name +
    '</h2><span class="badge missing">' + t.expectedMissing + '</span></div><dl class="rows">';
  const value = { ip: d.ip, ver: d.version, mac: d.mac };
  for (const key of missingRows(d)) html += '<dt>' + t[key] + '</dt><dd>' + esc(value[key]) + '</dd>';
  return html + '</dl><div class="actions"></div>';
}

// A missing entry's table cells for the columns of `keys`: the listed
// values in theirs, nothing in the others.
export function missingCells(d, t, keys) {
  const cell = {
    online: '<span class="dot"></span><span class="sr">' + t.no + '</span>',
    name: '<span title="' + esc(d.name) + '">' + esc(d.name) + '</span>',
    badge: '<span class="badge missing">' + t.expectedMissing + '</span>',
    ip: esc(d.ip),
    version: esc(d.version),
    mac: esc(d.mac),
  };
  return keys.map((k) => cell[k] ?? '');
}

// The export's records with the list's column at the end: each device's
// status, then the missing entries' rows, their listed values under the
// header's Name, IP, MAC and Version and "no" under Online. `statusAt(r)`
// is the status of record r's device (r from 1).
export function withListColumn(records, statusAt, missing, t) {
  const words = [t.listNew, t.listFound, t.listChanged];
  const header = records[0];
  const out = [header.concat(t.listColumn)];
  for (let r = 1; r < records.length; r++) out.push(records[r].concat(words[statusAt(r)]));
  const at = (label) => header.indexOf(label);
  for (const entry of missing) {
    const row = new Array(header.length + 1).fill('');
    row[at(t.online)] = t.no;
    row[at(t.name)] = entry.name;
    row[at(t.ip)] = entry.ip;
    row[at(t.ver)] = entry.version;
    row[at(t.mac)] = entry.mac;
    row[header.length] = t.listMissing;
    out.push(row);
  }
  return out;
}

// The list as kept in storage: entries as [name, ip, mac, version].
export const writeStored = (entries) => JSON.stringify(entries.map((e) => [e.name, e.ip, e.mac, e.version]));

// The kept list, or null when missing or not one.
export function readStored(stored, maxEntries) {
  let value;
  try {
    value = JSON.parse(text(stored));
  } catch (e) {
    return null;
  }
  if (!Array.isArray(value) || value.length > maxEntries) return null;
  const entries = [];
  for (const e of value) {
    if (!Array.isArray(e) || e.length !== 4 || !e.every((v) => typeof v === 'string')) return null;
    entries.push({ name: e[0], ip: e[1], mac: e[2], version: e[3] });
  }
  return entries;
}
