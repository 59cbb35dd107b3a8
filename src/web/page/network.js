// The network check's words (no DOM): what the tool recorded on its last
// scan cycle (GET /api/network) made into plain sentences in the page's
// language. Every value in the document comes from the system or the
// network: here it is only read as text or as a number, and whoever shows
// the words escapes them.
import { num } from './text.js';

// A value as text: strings as they are, numbers and booleans written out,
// anything else (null, a list, an object, which may not even turn into a
// string) as nothing.
const text = (v) => (typeof v === 'string' ? v : typeof v === 'number' || typeof v === 'boolean' ? String(v) : '');
const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
const list = (v) => (Array.isArray(v) ? v.filter(isObject) : []);
const own = (table, key) => (Object.prototype.hasOwnProperty.call(table, key) ? table[key] : null);

// A Windows network category in words; one the page does not know is
// shown as sent, "unknown" or none as nothing.
function categoryWords(category, t) {
  const c = text(category);
  if (c === '' || c === 'unknown') return '';
  return own(t.netCategories, c) ?? c;
}

// An interface as the findings name it: its name and, when the document
// lists it, its address, e.g. "Wi-Fi (192.168.1.20)".
export function interfaceLabel(name, doc, t) {
  const n = text(name);
  if (n === '') return t.netSomeInterface;
  const used = list(doc && doc.interfaces).find((i) => text(i.name) === n && text(i.address) !== '');
  return used ? n + ' (' + text(used.address) + ')' : n;
}

// One finding as [symptom, what to try], or null for a key without words
// (a newer tool may send more keys than this page knows).
export function findingWords(finding, doc, t) {
  if (!isObject(finding)) return null;
  const words = own(t.netFindings, text(finding.key));
  if (!words) return null;
  const error = text(finding.error);
  return words({
    iface: interfaceLabel(finding.interface, doc, t),
    error: error === '' ? t.netSomeError : error,
    category: categoryWords(finding.category, t),
    public: finding.category === 'public',
    hosts: num(finding.hosts),
    count: num(finding.count),
  });
}

// The findings of a document, in the order the tool sent them (most useful
// first), as [symptom, what to try].
export function findingLines(doc, t) {
  return (isObject(doc) && Array.isArray(doc.findings) ? doc.findings : [])
    .map((f) => findingWords(f, doc, t)).filter((w) => w !== null);
}

// A socket's state as the document gives it: null when open (or not told),
// else its error's name and number, e.g. "EADDRINUSE (98)".
function socketError(socket, t) {
  if (!isObject(socket) || socket.ok !== false) return null;
  const name = text(socket.error) || t.netSomeError;
  return typeof socket.code === 'number' && Number.isFinite(socket.code) ? name + ' (' + socket.code + ')' : name;
}

// Each used interface as { name, line, errors }: its address and prefix,
// kind, what was sent and heard, and its sockets' errors in words.
export function interfaceLines(doc, t) {
  return list(isObject(doc) ? doc.interfaces : null).map((i) => {
    const kind = text(i.kind);
    const address = text(i.address) + (i.prefix == null ? '' : '/' + num(i.prefix));
    const errors = [];
    const query = socketError(i.query, t);
    const listener = socketError(i.listener, t);
    if (query !== null) errors.push(t.netQueryFailed(query));
    if (listener !== null) errors.push(t.netListenerFailed(listener));
    const where = [address, own(t.netKinds, kind) ?? kind].filter((w) => w !== '').join(', ');
    return {
      name: text(i.name) || t.netSomeInterface,
      line: t.netInterface(where, num(i.sent), num(i.received), num(i.hosts), num(i.named)),
      errors,
    };
  });
}

// Each interface left out, in words: its name and why.
export function skippedLines(doc, t) {
  return list(isObject(doc) ? doc.skipped : null).map((s) => {
    const reason = text(s.reason);
    return t.netSkipped(text(s.name) || t.netSomeInterface, own(t.netSkipReasons, reason) ?? reason);
  });
}

// The interfaces that the multicast and default routes go through, in
// words, or '' when the document tells neither.
export function routesLine(doc, t) {
  const routes = isObject(doc) && isObject(doc.routes) ? doc.routes : {};
  const multicast = text(routes.multicast);
  const fallback = text(routes.default);
  if (multicast === '' && fallback === '') return '';
  return t.netRoutes(multicast || t.netNoRoute, fallback || t.netNoRoute);
}

// On Windows, what the system tells of its networks and its firewall, a
// line each; nothing elsewhere, and nothing of what it could not read.
export function windowsLines(doc, t) {
  const windows = isObject(doc) && isObject(doc.windows) ? doc.windows : null;
  if (!windows) return [];
  const lines = list(windows.networks).map((n) => t.netWindowsNetwork(text(n.interface) || t.netSomeInterface,
    categoryWords(n.category, t), typeof n.firewall === 'boolean' ? n.firewall : null));
  const rules = windows.blockRules;
  if (typeof rules === 'number' && Number.isFinite(rules)) lines.push(t.netBlockRules(rules));
  if (typeof windows.unicastReplies === 'boolean') lines.push(t.netUnicastReplies(windows.unicastReplies));
  return lines;
}

// At most this many failed controllers are named one by one: each is a line
// of its own, and a network of hundreds would bury the rest.
export const failuresShown = 20;

// The last info pass in words: a summary line, and the controllers whose
// details failed with why, or null before any was asked.
export function detailsLines(doc, t) {
  const details = isObject(doc) && isObject(doc.details) ? doc.details : {};
  const asked = num(details.asked);
  const failed = list(details.failed);
  if (asked === 0 && failed.length === 0) return null;
  const lines = failed.slice(0, failuresShown).map((f) => {
    const reason = text(f.reason);
    const status = /^http (\d+)$/.exec(reason);
    const words = status ? t.netHttpStatus(status[1]) : own(t.netFailReasons, reason) ?? reason;
    const who = text(f.ip) + (text(f.id) ? ' (' + text(f.id) + ')' : '');
    return t.netDetailFailed(who, words);
  });
  if (failed.length > failuresShown) lines.push(t.netMoreFailed(failed.length - failuresShown));
  return { summary: t.netDetails(asked, num(details.answered)), failed: lines };
}
