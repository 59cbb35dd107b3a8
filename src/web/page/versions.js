// Firmware versions, compared by their numeric parts (no DOM): "0.9.1" is
// older than "0.10.0". A version that does not read as numbers (with an
// optional "v" and a suffix after "-", "+" or a space) has no parts and is
// never called older.
import { text } from './text.js';

const versionPattern = /^v?(\d{1,9}(?:\.\d{1,9})*)(?:[-+ ].*)?$/i;

// The version's numbers, or null.
export function versionParts(version) {
  const m = versionPattern.exec(text(version).trim());
  return m ? m[1].split('.').map(Number) : null;
}

// <0, 0 or >0 as a is older, the same or newer than b; missing parts count as 0.
export function compareParts(a, b) {
  const n = Math.max(a.length, b.length);
  for (let i = 0; i < n; i++) {
    const x = a[i] ?? 0;
    const y = b[i] ?? 0;
    if (x !== y) return x < y ? -1 : 1;
  }
  return 0;
}

// The newest version's parts per service kind among the online devices:
// `count` devices, the i-th with `serviceAt(i)`, `onlineAt(i)` and parsed
// `partsAt(i)`.
export function newestByService(count, serviceAt, onlineAt, partsAt) {
  const newest = new Map();
  for (let i = 0; i < count; i++) {
    const parts = partsAt(i);
    if (!parts || !onlineAt(i)) continue;
    const service = serviceAt(i);
    const best = newest.get(service);
    if (!best || compareParts(parts, best) > 0) newest.set(service, parts);
  }
  return newest;
}

// Whether a device of this service with these parts runs older firmware
// than the newest seen online.
export function isOutdated(parts, service, newest) {
  const best = parts && newest.get(service);
  return !!best && compareParts(parts, best) < 0;
}
