// The worker's entry: runs the pollers off the page's thread. The page sends
// the devices document's address first, then 'poll' for each poll and
// 'forget' to have the next one ask for the whole document; each poll's
// outcome comes back as one message (see devicesPoller). For the health
// document it sends { health: address, port } once, then 'health' to read it
// (at load) and { scanned: lastScan } for each whole devices document (see
// healthPoller); each new health document goes back on that port, read and
// packed (packHealth), so that the worker's own messages stay one per poll.
import { packHealth, readHealth } from './health.js';
import { healthPoller } from './healthpoll.js';
import { devicesPoller } from './poller.js';

let poller = null;
let health = null;

function startHealth({ health: address, port }) {
  health = healthPoller(address, (doc) => {
    const { packed, buffers } = packHealth(readHealth(doc));
    port.postMessage(packed, buffers);
  });
}

self.onmessage = (e) => {
  const m = e.data;
  if (m !== null && typeof m === 'object') {
    if ('scanned' in m) health.scanned(m.scanned);
    else startHealth(m);
  } else if (m === 'health') {
    health.read();
  } else if (!poller) {
    poller = devicesPoller(m, (message) => self.postMessage(message));
  } else if (m === 'forget') {
    poller.forget();
  } else {
    poller.poll();
  }
};
