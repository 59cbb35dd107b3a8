// The messages between the page and the poller's worker (worker.js), each
// kind by name with named fields: the one table that both sides read.
//
// The page sends `start` once, then `poll` for each poll of the devices
// document, `forget` to have the next poll ask for the whole document,
// `readHealth` to read the health document now (at load) and `polled`
// after each poll that the tool answered (see healthPoller). The worker
// answers each poll with one of the poll messages below, as JSON text (one
// string to hand over, which the page parses in one call), and each new
// health document on the `port` given at the start, read and packed
// (packHealth in health.js), so that its own messages stay one per poll.
export const kinds = {
  start: 'start',
  poll: 'poll',
  forget: 'forget',
  readHealth: 'read-health',
  polled: 'polled',
};

// `devices` and `health`: the documents' whole addresses (a worker made
// from a blob has no base to resolve a path against).
export const startMessage = (devices, health, port) => ({ kind: kinds.start, devices, health, port });
export const pollMessage = () => ({ kind: kinds.poll });
export const forgetMessage = () => ({ kind: kinds.forget });
export const readHealthMessage = () => ({ kind: kinds.readHealth });
// `lastScan`: the last whole devices document's.
export const polledMessage = (lastScan) => ({ kind: kinds.polled, lastScan });

// What one poll of the devices document says changed since the document
// before (see devicesPoller):
// - { failed: true }: the poll gave no document;
// - { same: true }: the tool answered 304 to the last document's ETag;
// - { partial: true, keys, changed }: the head of a large first document;
// - { scanning, lastScan, interfaces, keys, changed }: a whole document.
// `keys` (null when the list's membership and order stayed) holds each
// position's device key, `changed` a changedDevice for every device that
// is new or differs in a field the page shows.
export const failedMessage = () => ({ failed: true });
export const sameMessage = () => ({ same: true });
export const headMessage = (keys, changed) => ({ partial: true, keys, changed });
export const wholeMessage = (doc, keys, changed) => ({
  scanning: doc.scanning, lastScan: doc.lastScan, interfaces: doc.interfaces, keys, changed,
});

// A device new or changed: its position, its card fields' values
// (fields.js, in that table's order) and its card's shape (cards.js).
export const changedDevice = (at, values, shape) => ({ at, values, shape });
