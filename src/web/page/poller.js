// The poller: asks the tool for its devices document and says what changed
// since the last one. It runs in a worker when the browser allows one (see
// worker.js), so that receiving and parsing a large document never holds up
// the page, and on the page's own thread otherwise; it touches no DOM.
import { cardShape } from './cards.js';
import { deviceOf, fieldValues } from './fields.js';
import { changedDevice, failedMessage, headMessage, sameMessage, wholeMessage } from './messages.js';
import { text } from './text.js';

// The head: more devices than a large screen shows at once.
export const headCount = 200;
const headStart = '{"devices":[';

// Takes the pieces of a document as they arrive; once they hold the
// first `wanted` devices whole, returns the text of a document with
// just those (the tool writes the devices first). Null while more is
// needed; false for a document that does not start as the tool's do or
// has fewer devices.
export function headReader(wanted) {
  let text = '';
  let at = 0;
  let depth = 0;
  let inString = false;
  let escaped = false;
  let found = 0;
  return (piece) => {
    text += piece;
    if (text.length < headStart.length) return null;
    if (at === 0 && !text.startsWith(headStart)) return false;
    for (; at < text.length; at++) {
      const c = text.charCodeAt(at);
      if (inString) {
        if (escaped) escaped = false;
        else if (c === 0x5c) escaped = true;
        else if (c === 0x22) inString = false;
      } else if (c === 0x22) {
        inString = true;
      } else if (c === 0x7b || c === 0x5b) {
        depth++;
      } else if (c === 0x7d || c === 0x5d) {
        depth--;
        // A device closes where the list (depth 2) resumes.
        if (depth === 2 && c === 0x7d && ++found === wanted) return text.slice(0, at + 1) + ']}';
        if (depth < 2) return false;
      }
    }
    return null;
  };
}

// Polls the devices document at `address` (whole: a worker made from a
// blob has no base to resolve a path against) and hands `deliver`, once
// per poll, JSON text saying what changed since the document before (the
// kinds of messages.js): a 304 to the ETag of the last document is
// neither read nor parsed. A device's key is a number that stands for its
// id (a repeated id counts as another one); an entry that is not an
// object has the key null.
//
// A large first document takes the browser hundreds of milliseconds to
// receive. While it comes in, the poller hands over its head as soon as
// that holds a screenful of devices, as the same message with `partial`
// set and no scanning, lastScan or interfaces: the first cards show
// while the rest is on its way, and the whole document then says only
// what the head did not.
export function devicesPoller(address, deliver) {
  const numbers = new Map();  // id (with its repeat count) -> key
  let etag = null;
  let keys = [];
  let previous = new Map();   // key -> values, as last sent

  function changes(doc, partial) {
    const devices = Array.isArray(doc.devices) ? doc.devices : [];
    const nextKeys = new Array(devices.length);
    const next = new Map();
    const counts = new Map();
    const changed = [];
    for (let i = 0; i < devices.length; i++) {
      const d = devices[i];
      if (!d || typeof d !== 'object') {
        nextKeys[i] = null;
        continue;
      }
      let id = text(d.id);
      const count = counts.get(id) || 0;
      counts.set(id, count + 1);
      if (count > 0) id += '\u0000' + count;
      let key = numbers.get(id);
      if (key === undefined) numbers.set(id, (key = numbers.size));
      const fields = fieldValues(d);
      const before = previous.get(key);
      let same = before !== undefined;
      for (let f = 0; same && f < fields.length; f++) same = before[f] === fields[f];
      if (!same) changed.push(changedDevice(i, fields, cardShape(deviceOf(fields))));
      nextKeys[i] = key;
      next.set(key, fields);
    }
    let sameKeys = nextKeys.length === keys.length;
    for (let i = 0; sameKeys && i < nextKeys.length; i++) sameKeys = nextKeys[i] === keys[i];
    keys = nextKeys;
    previous = next;
    if (partial) return JSON.stringify(headMessage(keys, changed));
    return JSON.stringify(wholeMessage(doc, sameKeys ? null : keys, changed));
  }

  // A first document larger than this is read as it comes, so that its
  // head can be handed over before the rest; a smaller one comes at once.
  const piecesFrom = 128 * 1024;

  // The reply's document, parsed. When the page has nothing yet and the
  // reply is large, it is read in pieces and its head handed over on
  // the way.
  function readDocument(reply) {
    const size = Number(reply.headers.get('Content-Length'));
    if (keys.length !== 0 || !(size > piecesFrom) || !reply.body || typeof TextDecoder !== 'function') {
      return reply.json();
    }
    const reader = reply.body.getReader();
    const decoder = new TextDecoder();
    const pieces = [];
    let head = headReader(headCount);
    const next = () => reader.read().then(({ value, done }) => {
      if (done) return JSON.parse(pieces.join('') + decoder.decode());
      const piece = decoder.decode(value, { stream: true });
      pieces.push(piece);
      if (head) {
        const text = head(piece);
        if (text !== null) {
          head = null;
          deliverHead(text);
        }
      }
      return next();
    });
    return next();
  }

  function deliverHead(text) {
    if (text === false || keys.length !== 0) return;
    let doc;
    try {
      doc = JSON.parse(text);
    } catch (e) {
      return;  // the whole will tell
    }
    deliver(changes(doc, true));
  }

  function poll() {
    const headers = etag ? { 'If-None-Match': etag } : {};
    fetch(address, { cache: 'no-store', headers })
      .then((reply) => {
        if (reply.status === 304) return JSON.stringify(sameMessage());
        const tag = reply.headers.get('ETag');
        return readDocument(reply).then((doc) => {
          if (!doc || typeof doc !== 'object' || Array.isArray(doc)) return JSON.stringify(failedMessage());
          etag = tag;
          return changes(doc);
        });
      })
      .catch(() => JSON.stringify(failedMessage()))
      .then(deliver);
  }

  // The next poll asks for the document whole.
  const forget = () => { etag = null; };
  return { poll, forget };
}
