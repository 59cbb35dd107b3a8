// The worker's entry: runs the poller off the page's thread. The page sends
// the document's address first, then 'poll' for each poll and 'forget' to
// have the next one ask for the whole document; each poll's outcome comes
// back as one message (see devicesPoller).
import { devicesPoller } from './poller.js';

let poller = null;
self.onmessage = (e) => {
  if (!poller) poller = devicesPoller(e.data, (message) => self.postMessage(message));
  else if (e.data === 'forget') poller.forget();
  else poller.poll();
};
