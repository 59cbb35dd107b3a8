// Small readers of untrusted values: device texts come from anyone on the
// local network, so every one shown goes through esc.
const entities = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export const esc = (v) => (v == null ? '' : String(v).replace(/[&<>"']/g, (c) => entities[c]));
export const text = (v) => (v == null ? '' : String(v));
export const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

// ":8080" after a device's address, nothing for port 80 or none. It holds a
// colon and a number only, so it is the same as text and as mark-up.
export const portText = (d) => {
  const port = num(d.port);
  return port !== 0 && port !== 80 ? ':' + port : '';
};

// Pre-2.0 firmware names itself "WLED…"; those names show under the
// product's own name, and such host names are not shown. The tool shows
// names alike (tests/data/shown_names.json, which both run).
const legacyPrefix = /^wled(?=[-_ ]|$)/i;
export const clean = (name) => text(name).replace(legacyPrefix, 'Corvalite');
export const legacyHost = /^wled/i;
