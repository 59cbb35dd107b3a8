// When the kept targets are swept again, and what is asked: pure, no DOM.
// A kept block is asked whole when it is new to the page, when the user
// asks, and otherwise at most every wholeSweepMs; between those, the sweeps
// after each scan cycle ask only the addresses where controllers answered,
// so that a large block does not keep a sweep running for ever.
import { inTarget } from './targets.js';

// A /20 takes about a minute to ask whole: once in ten minutes keeps a new
// controller there found soon enough while the tool rests most of the time.
export const wholeSweepMs = 10 * 60 * 1000;

const ipOrder = (ip) => ip.split('.').reduce((n, p) => n * 256 + Number(p), 0);

// The sweep of the kept targets to start now, or null for none:
// { targets: the request's list, whole: the kept targets it asks whole }.
// `kept`: the targets kept; `wholeAt`: { target: when its last whole sweep
// started (ms) }; `answered`: the addresses of the controllers the page
// holds; `running`: a sweep runs (any, whoever started it); `asked`: the
// user asks for every kept target again; `now`: ms.
export function planKeptSweep({ kept, wholeAt, answered, running, asked, now }) {
  if (running) return null;
  const due = (target) => asked || !Object.hasOwn(wholeAt, target) || now - wholeAt[target] >= wholeSweepMs;
  const whole = kept.filter(due);
  const resting = kept.filter((target) => !due(target));
  const addresses = [...new Set(answered)]
    .filter((ip) => resting.some((target) => inTarget(ip, target)))
    .sort((a, b) => ipOrder(a) - ipOrder(b));
  const targets = whole.concat(addresses);
  return targets.length === 0 ? null : { targets, whole };
}
