// The list's model (no DOM): the devices of the last document, brought up
// to date from the poller's messages, and what the page reads of them by
// position: the search texts, which of them a search and the pre-2.0
// switch show, their sort orders, which need attention, which run older
// firmware, and the comparison with a list of the controllers expected.
// The listed entries not found take the positions after the devices'.
import { noteShape } from './cards.js';
import { columnByKey, listRank, orderOf, reorder, sameKey, sortKey } from './columns.js';
import { compareList, missingDevice, missingHaystack, missingShape } from './compare.js';
import { deviceOf } from './fields.js';
import { healthOf, readHealth } from './health.js';
import { text } from './text.js';
import { isOutdated, newestByService, versionParts } from './versions.js';

// The devices of a document, in the order received, with what the page
// needs of each: its key and its card's shape (from the poller), the
// lower-cased texts the search looks in (null until a search needs them)
// and its version as numbers (versions.js). Entries that are not objects
// have no key and are never shown.
function indexOf(devices, keys, haystacks, shapes, versions) {
  return { devices, keys, haystacks, shapes, versions };
}

const emptyIndex = () => indexOf([], [], [], new Uint8Array(0), []);

// The index `next` keys, each device kept from `index` under its key.
function rekeyed(index, next) {
  const was = new Map();
  for (let i = 0; i < index.keys.length; i++) if (index.keys[i] !== null) was.set(index.keys[i], i);
  const devices = new Array(next.length).fill(null);
  const hay = new Array(next.length).fill(null);
  const shapes = new Uint8Array(next.length);
  const versions = new Array(next.length).fill(null);
  next.forEach((key, i) => {
    const at = key === null ? undefined : was.get(key);
    if (at === undefined) return;
    devices[i] = index.devices[at];
    hay[i] = index.haystacks[at];
    shapes[i] = index.shapes[at];
    versions[i] = index.versions[at];
  });
  return indexOf(devices, next, hay, shapes, versions);
}

export function createModel() {
  // What the model holds; the caches name what they were made from, and
  // are made again when that has moved.
  const s = {
    index: emptyIndex(),
    haystacksMissing: false,
    generation: 0,       // counts the changes to the index
    membersChanged: 0,   // counts the changes that brought a device or a field (a poll may bring none)
    health: readHealth(null),  // the last health document read (health.js)
    expected: null,      // the entries of the list of controllers expected (compare.js), or null
    newest: null,        // { generation, byService }: the newest version of each kind online
    sorted: null,        // { key, descending, locale, health, keys, order }: the last sort made
    moved: [],           // positions whose devices changed since that sort
    marks: null,         // { generation, health, flags }: flags[i] is 1 when device i needs attention
    compared: null,      // { generation, entries, result, missing: their stand-ins, hay }
    collators: new Map(),
  };

  function haystacks() {
    if (s.haystacksMissing) {
      const { devices, keys, haystacks: hay } = s.index;
      for (let i = 0; i < devices.length; i++) {
        if (hay[i] !== null || keys[i] === null) continue;
        const d = devices[i];
        hay[i] = [d.name, d.instance, d.ip, d.mac, d.host].map(text).join(' ').toLowerCase();
      }
      s.haystacksMissing = false;
    }
    return s.index.haystacks;
  }

  // Brings the index up to what the poller's message says changed (see
  // devicesMessage in messages.js).
  function applyChanges(m) {
    if (m.keys) {
      s.index = rekeyed(s.index, m.keys);
      s.sorted = null;
      s.moved = [];
    }
    const { index } = s;
    for (const { at, values, shape } of m.changed) {
      if (s.sorted) s.moved.push(at);
      const d = deviceOf(values);
      index.devices[at] = d;
      index.haystacks[at] = null;
      index.shapes[at] = shape;
      index.versions[at] = versionParts(d.version);
    }
    s.haystacksMissing = true;
    s.generation++;
    if (m.keys || m.changed.length !== 0) s.membersChanged++;
  }

  function comparison() {
    const { expected } = s;
    if (!expected) return null;
    if (!s.compared || s.compared.generation !== s.membersChanged || s.compared.entries !== expected) {
      const { devices, keys } = s.index;
      const result = compareList(devices.map((d, i) => (keys[i] === null ? null : d)), expected);
      const missing = result.missing.map((e) => missingDevice(expected[e]));
      s.compared = { generation: s.membersChanged, entries: expected, result, missing, hay: null };
    }
    return s.compared;
  }

  // The positions of the missing entries that a search finds.
  function shownMissing(search) {
    const c = comparison();
    if (!c) return [];
    if (search && !c.hay) c.hay = c.result.missing.map((e) => missingHaystack(s.expected[e]));
    const n = s.index.devices.length;
    const list = [];
    for (let j = 0; j < c.missing.length; j++) if (!search || c.hay[j].includes(search)) list.push(n + j);
    return list;
  }

  const isMissing = (i) => i >= s.index.devices.length;
  const missingAt = (i) => comparison().missing[i - s.index.devices.length];
  const deviceAt = (i) => (isMissing(i) ? missingAt(i) : s.index.devices[i]);
  const keyAt = (i) => (isMissing(i) ? 'x' + (i - s.index.devices.length) : s.index.keys[i]);

  // The listed values of the fields in which the device at position i
  // differs from its entry, or null.
  function listed(i) {
    const c = comparison();
    return c && !isMissing(i) ? c.result.changes.get(i) || null : null;
  }

  // flags[i]: 1 when the device at position i has problems.
  function attentionFlags() {
    const { health, generation } = s;
    if (!s.marks || s.marks.generation !== generation || s.marks.health !== health) {
      const { devices, keys } = s.index;
      const flags = new Uint8Array(devices.length);
      if (health.attention.size !== 0) {
        for (let i = 0; i < devices.length; i++) {
          if (keys[i] !== null && health.attention.has(text(devices[i].id))) flags[i] = 1;
        }
      }
      s.marks = { generation, health, flags };
    }
    return s.marks.flags;
  }

  // The positions of `list` whose devices need attention, in its order.
  function needingAttention(list) {
    if (s.health.attention.size === 0) return [];
    const flags = attentionFlags();
    return list.filter((i) => flags[i] === 1);
  }

  // Whether the device at position i needs attention.
  const needsAttention = (i) => !isMissing(i) && attentionFlags()[i] === 1;

  // The card's shape of the position i (cards.js), its problems' line included.
  const shapeAt = (i) => (isMissing(i) ? missingShape(missingAt(i))
    : s.index.shapes[i] | (attentionFlags()[i] ? noteShape : 0));

  // Whether the device at position i runs older firmware than the newest
  // of its kind online.
  function outdated(i) {
    if (isMissing(i)) return false;
    const { index, generation } = s;
    if (!s.newest || s.newest.generation !== generation) {
      const { devices, keys, versions } = index;
      const byService = newestByService(devices.length, (j) => devices[j].service,
        (j) => keys[j] !== null && devices[j].online === true, (j) => (keys[j] === null ? null : versions[j]));
      s.newest = { generation, byService };
    }
    return isOutdated(index.versions[i], index.devices[i].service, s.newest.byService);
  }

  function collator(locale) {
    if (!s.collators.has(locale)) s.collators.set(locale, new Intl.Collator(locale, { numeric: true }));
    return s.collators.get(locale);
  }

  // The positions of `list` in the order of the column `key`, in the
  // language of `t`. The whole document's order is made once per sort,
  // language or change of the list's members, from keys made once per
  // device; a poll's changed devices move only when their keys changed, and
  // a search only picks from that order.
  function sortShown(list, key, descending, t) {
    const column = columnByKey.get(key);
    const { devices, keys } = s.index;
    const { health } = s;
    const c = column.list ? comparison() : null;
    const status = c ? c.result.status : null;
    const keyOf = (i) => (keys[i] === null ? null
      : sortKey(column.sort, column.value(devices[i], t, healthOf(health, devices[i]), status && listRank(status[i]))));
    const collate = collator(t.locale);
    const kind = column.sort;
    // A new health document may give a column that reads it other keys
    // anywhere, as may a new comparison the list's column: every device's
    // key is made again, and those that changed move.
    const healthNow = column.health ? health : column.list ? c : null;
    const { sorted } = s;
    if (!sorted || sorted.key !== key || sorted.descending !== descending || sorted.locale !== t.locale) {
      const sortKeys = Array.from({ length: devices.length }, (_, i) => keyOf(i));
      s.sorted = { key, descending, locale: t.locale, health: healthNow, keys: sortKeys,
        order: orderOf(sortKeys, kind, descending, collate) };
    } else if (s.moved.length !== 0 || sorted.health !== healthNow) {
      const changed = [];
      const again = sorted.health !== healthNow ? sorted.keys.keys() : s.moved;
      sorted.health = healthNow;
      for (const i of again) {
        const k = keyOf(i);
        if (sameKey(kind, k, sorted.keys[i], collate)) continue;
        sorted.keys[i] = k;
        changed.push(i);
      }
      if (changed.length !== 0) sorted.order = reorder(sorted.order, sorted.keys, changed, kind, descending, collate);
    }
    s.moved = [];
    const wanted = new Uint8Array(devices.length);
    for (const i of list) wanted[i] = 1;
    const result = [];
    for (const i of s.sorted.order) if (wanted[i]) result.push(i);
    return result;
  }

  // The positions of the devices shown for a search (lower-cased, '' for
  // none), with or without the pre-2.0 ones.
  function shownDevices(search, legacy) {
    const { devices, keys } = s.index;
    const hay = search ? haystacks() : null;
    const list = [];
    for (let i = 0; i < devices.length; i++) {
      if (keys[i] === null) continue;
      if (!legacy && devices[i].service !== 'corvalite') continue;
      if (hay && !hay[i].includes(search)) continue;
      list.push(i);
    }
    return list;
  }

  return {
    applyChanges,
    shownDevices,
    needingAttention,
    needsAttention,
    sortShown,
    outdated,
    haystacks,
    device: deviceAt,
    key: keyAt,
    shape: shapeAt,
    listed,
    shownMissing,
    // A missing entry (a position after the devices') has no health.
    health: (i) => (isMissing(i) ? null : healthOf(s.health, s.index.devices[i])),
    // A new health document read (health.js) from now on.
    setHealth: (read) => { s.health = read; },
    // Whether any device, shown or not, has a problem.
    anyProblem: () => s.health.attention.size !== 0,
    // Compares with these entries (compare.js) from now on; null: no more.
    compareWith: (entries) => { s.expected = entries; },
    comparison: () => (comparison() || { result: null }).result,
    count: () => s.index.devices.length,
  };
}
