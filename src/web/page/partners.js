// What the page looks up in the devices it holds for others: the devices
// that problem lines name (a shared name or IP, health.js), and the
// addresses where the kept targets' sweeps found controllers (sweep.js).
import { partnerIds } from './health.js';
import { text } from './text.js';

// `list`: the list (count, device by position).
export function createLookups(list) {
  let ids = new Set();   // the ids that problem lines name
  let byId = null;       // id -> device of those the list holds, or null for none

  // Found again after a health read or a change of the devices; nothing to
  // find on a network without shared names or IPs.
  function find() {
    if (ids.size === 0) {
      byId = null;
      return;
    }
    byId = new Map();
    for (let i = 0; i < list.count(); i++) {
      const d = list.device(i);
      if (d && ids.has(text(d.id))) byId.set(text(d.id), d);
    }
  }

  return {
    // A new health read.
    healthRead: (health) => {
      ids = partnerIds(health);
      find();
    },
    devicesChanged: find,
    // The device of this id that a problem line names, or null.
    partner: (id) => (byId ? byId.get(id) || null : null),
    // The addresses of the devices held.
    addresses: () => {
      const ips = [];
      for (let i = 0; i < list.count(); i++) {
        const d = list.device(i);
        if (d && typeof d.ip === 'string' && d.ip) ips.push(d.ip);
      }
      return ips;
    },
  };
}
