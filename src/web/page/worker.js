// The worker's entry: runs the pollers off the page's thread, driven by the
// page's messages (messages.js). Each poll's outcome goes back as one
// message; each new health document goes back on the port the page gave,
// read and packed (packHealth).
import { packHealth, readHealth } from './health.js';
import { healthPoller } from './healthpoll.js';
import { kinds } from './messages.js';
import { devicesPoller } from './poller.js';

let poller = null;
let health = null;

function start({ devices, health: address, port }) {
  poller = devicesPoller(devices, (message) => self.postMessage(message));
  health = healthPoller(address, (doc) => {
    const { packed, buffers } = packHealth(readHealth(doc));
    port.postMessage(packed, buffers);
  });
}

const handlers = {
  [kinds.start]: start,
  [kinds.poll]: () => poller.poll(),
  [kinds.forget]: () => poller.forget(),
  [kinds.readHealth]: () => health.read(),
  [kinds.polled]: (m) => health.polled(m.lastScan),
};

self.onmessage = (e) => {
  const m = e.data;
  if (m && Object.hasOwn(handlers, m.kind)) handlers[m.kind](m);
};
