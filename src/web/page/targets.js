// The targets of a sweep by address, checked as the tool checks them
// (src/discovery/sweep_targets.cpp; both run tests/data/sweep_targets.json):
// an IPv4 address in dotted decimal or a block "a.b.c.d/P" with P from 20
// to 32. Pure: no DOM, no storage.

export const maxAddresses = 4096;   // the most addresses one sweep may ask
const minPrefix = 20;
const octet = /^(0|[1-9]\d{0,2})$/;

// { target } in the form kept (a block by its network address), with the
// number of addresses it asks, or { error } naming the string that says
// what is wrong: targetEmpty, targetBad, targetPrefix or targetReserved.
export function parseTarget(input) {
  const value = input.trim();
  if (!value) return { error: 'targetEmpty' };
  const [address, prefixText, extra] = value.split('/');
  const parts = address.split('.');
  if (extra !== undefined || parts.length !== 4 || !parts.every((p) => octet.test(p) && Number(p) <= 255)) {
    return { error: 'targetBad' };
  }
  if (prefixText !== undefined && !/^\d{1,2}$/.test(prefixText)) return { error: 'targetBad' };
  const prefix = prefixText === undefined ? 32 : Number(prefixText);
  if (prefix < minPrefix || prefix > 32) return { error: 'targetPrefix' };
  // Loopback 127/8, unspecified 0/8, multicast and reserved 224/3 (which
  // holds 255.255.255.255 too).
  const first = Number(parts[0]);
  if (first === 127 || first === 0 || first >= 224) return { error: 'targetReserved' };
  if (prefixText === undefined) return { target: value, addresses: 1 };
  const mask = (~0 << (32 - prefix)) >>> 0;
  const number = (parts.reduce((n, p) => n * 256 + Number(p), 0) & mask) >>> 0;
  const start = [24, 16, 8, 0].map((shift) => (number >>> shift) & 255).join('.');
  // A block shorter than /31 (a prefix below 31) is asked without its
  // network and broadcast addresses; a /31 or /32 is asked whole.
  const addresses = prefix >= 31 ? 2 ** (32 - prefix) : 2 ** (32 - prefix) - 2;
  return { target: start + '/' + prefix, addresses };
}

export const addressesOf = (list) => list.reduce((n, target) => n + parseTarget(target).addresses, 0);

// The list kept as the JSON text `stored`, with anything that is not a
// target, a repeat or past the bound left out.
export function readTargets(stored) {
  let entries = null;
  try {
    entries = JSON.parse(stored);
  } catch (e) {
    entries = null;
  }
  const list = [];
  let addresses = 0;
  for (const entry of Array.isArray(entries) ? entries : []) {
    const parsed = typeof entry === 'string' ? parseTarget(entry) : { error: true };
    if (parsed.error || list.includes(parsed.target) || addresses + parsed.addresses > maxAddresses) continue;
    list.push(parsed.target);
    addresses += parsed.addresses;
  }
  return list;
}

// The address `ip` (dotted decimal) as a number, or null.
function ipNumber(ip) {
  const parts = typeof ip === 'string' ? ip.split('.') : [];
  if (parts.length !== 4 || !parts.every((p) => octet.test(p) && Number(p) <= 255)) return null;
  return parts.reduce((n, p) => n * 256 + Number(p), 0);
}

// Whether the address `ip` is one that the kept `target` asks.
export function inTarget(ip, target) {
  const n = ipNumber(ip);
  const [address, prefixText] = target.split('/');
  const start = ipNumber(address);
  if (n === null || start === null) return false;
  const size = 2 ** (32 - (prefixText === undefined ? 32 : Number(prefixText)));
  return n >= start && n < start + size;
}
