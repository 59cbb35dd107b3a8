// The page's side of the pollers of the devices and the health documents:
// they run in a worker (worker.js) when the browser allows one, which reads
// and parses each document and hands the health read over packed, and on
// the page's own thread otherwise.
import { readHealth, unpackHealth } from './health.js';
import { healthPoller } from './healthpoll.js';
import {
  forgetMessage, pollMessage, polledMessage, readHealthMessage, startMessage,
} from './messages.js';
import { devicesPoller } from './poller.js';

// `source`: the worker's script; `received(message)` gets each poll's
// message (JSON text, see messages.js), `healthRead(read)` each new health
// document read (health.js). Gives { poll, forget } (devicesPoller) and
// { read, polled } (healthPoller).
export function startPollers(source, received, healthRead) {
  const address = new URL('/api/devices', window.location.href).href;
  const healthAddress = new URL('/api/health', window.location.href).href;
  const pageHealth = () => healthPoller(healthAddress, (doc) => healthRead(readHealth(doc)));
  let worker = null;
  try {
    worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
  } catch (e) {
    worker = null;
  }
  if (!worker) return { ...devicesPoller(address, received), ...pageHealth() };
  let working = false;
  let fallback = null;
  let healthFallback = null;
  worker.onmessage = (e) => {
    working = true;
    received(e.data);
  };
  // A worker that cannot start: the page polls on its own thread.
  worker.onerror = () => {
    if (working || fallback) return;
    fallback = devicesPoller(address, received);
    healthFallback = pageHealth();
    fallback.poll();
    healthFallback.read();
  };
  const healthChannel = new MessageChannel();
  healthChannel.port1.onmessage = (e) => healthRead(unpackHealth(e.data));
  worker.postMessage(startMessage(address, healthAddress, healthChannel.port2), [healthChannel.port2]);
  return {
    poll: () => (fallback ? fallback.poll() : worker.postMessage(pollMessage())),
    forget: () => (fallback ? fallback.forget() : worker.postMessage(forgetMessage())),
    read: () => (healthFallback ? healthFallback.read() : worker.postMessage(readHealthMessage())),
    polled: (lastScan) => (healthFallback ? healthFallback.polled(lastScan)
      : worker.postMessage(polledMessage(lastScan))),
  };
}
