// What the tool saw of each controller's health (GET /api/health), as the
// page shows it (no DOM): the document read leniently into one record per
// device id, the problems each device has, most serious first, in plain
// words for its card and in short for the table and the export, and the
// table's health cells. Everything in the document comes from the network
// or the tool: it is returned as text, for the callers to escape.
import { clean, text } from './text.js';

// The problems the page has words for, most serious first (the tool's order).
export const problemKeys = ['restarting', 'dropping', 'weak-signal', 'low-memory', 'duplicate-name', 'shared-address'];

const count = (v) => (Number.isInteger(v) && v >= 0 ? v : null);
const whole = (v) => (Number.isInteger(v) ? v : null);
const percent = (v) => (Number.isInteger(v) && v >= 0 && v <= 100 ? v : null);
const textOrNull = (v) => (typeof v === 'string' ? v : null);
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// A device's values from its entry in "devices" (null where unknown).
function readValues(entry) {
  return {
    signal: percent(entry.signal),
    rssi: whole(entry.rssi),
    channel: count(entry.channel),
    bssid: textOrNull(entry.bssid),
    uptime: count(entry.uptime),
    heap: count(entry.heap),
    restarts: count(entry.restarts),
    lastRestart: count(entry.lastRestart),
    dropouts: count(entry.dropouts),
    problems: [],
  };
}

const noValues = () => readValues({});

// Each problem's parameters for one of its devices: `entry` the problem,
// `item` the device's entry in its "devices" (or null), `values` the
// device's own record. All come from the document: what it does not say
// is null, and the words leave it out.
const problemParameters = {
  'restarting': (entry, item, values) => ({
    count: count(item && item.count) ?? values.restarts,
    last: count(item && item.last) ?? values.lastRestart,
  }),
  'dropping': (entry, item, values) => ({ count: count(item && item.count) ?? values.dropouts }),
  'weak-signal': (entry, item, values) => ({
    signal: item ? percent(item.signal) : values.signal,
    rssi: item ? whole(item.rssi) : values.rssi,
    channel: item ? count(item.channel) : values.channel,
  }),
  'low-memory': (entry, item, values) => ({ bytes: count(item && item.bytes) ?? values.heap }),
  'duplicate-name': (entry, item, values, ids, id) => ({ others: ids.length - 1, partners: ids.filter((o) => o !== id) }),
  'shared-address': (entry, item, values, ids, id) => ({ others: ids.length - 1, partners: ids.filter((o) => o !== id) }),
};

// The health document read: { byId: Map id -> record, attention: Set of
// ids }. A record holds the device's values and `problems`, a list of {
// key, ...parameters } most serious first. Anything that is not as the
// tool writes it counts as unknown; problems the page has no words for
// are left out. A document that is not an object reads as no health.
export function readHealth(doc) {
  const byId = new Map();
  const attention = new Set();
  if (!isObject(doc)) return { byId, attention };
  for (const entry of Array.isArray(doc.devices) ? doc.devices : []) {
    if (isObject(entry) && typeof entry.id === 'string') byId.set(entry.id, readValues(entry));
  }
  const problems = (Array.isArray(doc.problems) ? doc.problems : []).filter((p) => isObject(p) &&
    Object.hasOwn(problemParameters, p.key) && Array.isArray(p.ids));
  problems.sort((a, b) => problemKeys.indexOf(a.key) - problemKeys.indexOf(b.key));
  for (const p of problems) {
    const ids = [...new Set(p.ids.filter((id) => typeof id === 'string'))];
    const items = new Map();
    for (const item of Array.isArray(p.devices) ? p.devices : []) {
      if (isObject(item) && typeof item.id === 'string') items.set(item.id, item);
    }
    for (const id of ids) {
      let values = byId.get(id);
      if (!values) byId.set(id, (values = noValues()));
      // One entry per key and device: a device in two groups of one key counts once.
      if (values.problems.some((q) => q.key === p.key)) continue;
      values.problems.push({ key: p.key, ...problemParameters[p.key](p, items.get(id) || null, values, ids, id) });
      attention.add(id);
    }
  }
  return { byId, attention };
}

// A record's values, each by name, as the poller's worker hands them to the
// page (packHealth, unpackHealth): the one table that both sides read.
// Numbers travel in one typed array per value, which the worker hands over
// without a copy, with NaN for null; texts in a list.
export const healthValues = [
  { name: 'signal' },
  { name: 'rssi' },
  { name: 'channel' },
  { name: 'bssid', text: true },
  { name: 'uptime' },
  { name: 'heap' },
  { name: 'restarts' },
  { name: 'lastRestart' },
  { name: 'dropouts' },
];

// The health read (readHealth) in the form the worker posts: { ids,
// values: name -> column, problems: [{ at, list }] for the records with
// problems (`at` their place in ids) }, and the buffers to transfer.
export function packHealth(health) {
  const ids = [...health.byId.keys()];
  const records = [...health.byId.values()];
  const values = {};
  const buffers = [];
  for (const v of healthValues) {
    const column = v.text ? new Array(ids.length) : new Float64Array(ids.length);
    for (let i = 0; i < records.length; i++) {
      const x = records[i][v.name];
      column[i] = x === null && !v.text ? NaN : x;
    }
    if (!v.text) buffers.push(column.buffer);
    values[v.name] = column;
  }
  const problems = [];
  records.forEach((r, at) => { if (r.problems.length !== 0) problems.push({ at, list: r.problems }); });
  return { packed: { ids, values, problems }, buffers };
}

// The health read again from what packHealth made: the same records, and
// the devices with problems as the ones that need attention.
export function unpackHealth({ ids, values, problems }) {
  const byId = new Map();
  const attention = new Set();
  const columns = healthValues.map((v) => [v.name, values[v.name], v.text]);
  for (let i = 0; i < ids.length; i++) {
    const record = {};
    for (const [name, column, isText] of columns) {
      const x = column[i];
      record[name] = !isText && Number.isNaN(x) ? null : x;
    }
    record.problems = [];
    byId.set(ids[i], record);
  }
  for (const { at, list } of problems) {
    byId.get(ids[at]).problems = list;
    attention.add(ids[at]);
  }
  return { byId, attention };
}

// The record of a page's device (see fields.js), or null.
export const healthOf = (health, d) => health.byId.get(text(d.id)) || null;

const formats = new Map();
function format(locale, kind) {
  const key = locale + ' ' + kind;
  if (!formats.has(key)) {
    formats.set(key, kind === 'time' ? new Intl.DateTimeFormat(locale, { timeStyle: 'short' })
      : new Intl.NumberFormat(locale));
  }
  return formats.get(key);
}

// The other devices of a shared name or IP, as the page names them: by IP
// where the name is shared, by the shown name where the IP is (each else by
// the other), in the document's order; `partner(id)` gives the page's
// device of that id, or null. Those the page does not hold are left out.
export function partnerTexts(p, partner) {
  if (!p.partners || !partner) return [];
  const byIp = p.key === 'duplicate-name';
  const names = [];
  for (const id of p.partners) {
    const d = partner(id);
    const shown = d ? (byIp ? text(d.ip) || clean(d.name) : clean(d.name) || text(d.ip)) : '';
    if (shown) names.push(shown);
  }
  return names;
}

// The words' parameters as shown: times and byte counts in the page's
// language, the other devices named.
function shownParameters(p, t, partner) {
  if (p.partners) return { ...p, names: partnerTexts(p, partner) };
  if (p.key === 'restarting') {
    return { ...p, time: p.last === null ? '' : format(t.locale, 'time').format(new Date(p.last)) };
  }
  if (p.key === 'low-memory') return { ...p, bytes: p.bytes === null ? null : format(t.locale, 'number').format(p.bytes) };
  return p;
}

// A device's problems in plain words, for the one line under its card's
// rows: '' for a device without problems. `partner` as for partnerTexts.
export function problemLine(record, t, partner = null) {
  if (!record || record.problems.length === 0) return '';
  return record.problems.map((p) => t.problemWords[p.key](shownParameters(p, t, partner))).join(' · ');
}

// The problems' short names, for the export; with `partner` (the table),
// a shared name or IP names the other devices too.
export function problemNames(record, t, partner = null) {
  if (!record) return '';
  return record.problems.map((p) => {
    const names = partner && p.partners ? partnerTexts(p, partner) : [];
    return t.problemNames[p.key] + (names.length ? ' (' + t.partnersShort(names, p.others) + ')' : '');
  }).join(' · ');
}

// The ids of the devices that problem lines may name: an empty set when
// none shares a name or an IP.
export function partnerIds(health) {
  const ids = new Set();
  for (const record of health.byId.values()) {
    for (const p of record.problems) if (p.partners) for (const id of p.partners) ids.add(id);
  }
  return ids;
}

// The problems' sort key: the most serious problem first, then more of
// them (a smaller number sorts first); null for none.
export function problemRank(record) {
  if (!record || record.problems.length === 0) return null;
  let mask = 0;
  for (const p of record.problems) mask |= 1 << (problemKeys.length - 1 - problemKeys.indexOf(p.key));
  return (1 << problemKeys.length) - mask;
}

// The signal as the table shows it: its percentage, with the channel.
export function signalText(record, t) {
  if (!record || record.signal === null) return '';
  return record.signal + ' %' + (record.channel === null ? '' : ' · ' + t.channel(record.channel));
}

const unitSeconds = [86400, 3600, 60, 1];

// A duration in seconds in its two largest units ("3 d 4 h", "12 min 5 s").
export function durationText(seconds, t) {
  if (seconds === null) return '';
  let first = unitSeconds.findIndex((s) => seconds >= s);
  if (first < 0) first = unitSeconds.length - 1;
  const parts = [];
  let rest = seconds;
  for (let u = first; u < Math.min(first + 2, unitSeconds.length); u++) {
    const n = Math.floor(rest / unitSeconds[u]);
    rest -= n * unitSeconds[u];
    if (n > 0 || u === first) parts.push(n + ' ' + t.units[u]);
  }
  return parts.join(' ');
}

// The export's health cells, in the order of t.csvHealth: signal, rssi,
// channel, access point, uptime in seconds, restarts, dropouts, problems.
export function healthCells(record, t) {
  if (!record) return ['', '', '', '', '', '', '', ''];
  const known = (v) => (v === null ? '' : v);
  return [known(record.signal), known(record.rssi), known(record.channel), known(record.bssid), known(record.uptime),
    known(record.restarts), known(record.dropouts), problemNames(record, t)];
}
