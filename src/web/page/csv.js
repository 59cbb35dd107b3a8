// The exported list as CSV text (no DOM): a byte-order mark so that
// spreadsheets read UTF-8, the separator the page's language expects,
// fields quoted where they hold the separator, a quote or a line break, and
// CR LF between records. Device texts come from anyone on the network: a
// cell that a spreadsheet would read as a formula gets a leading "'"; a
// number (the page's own, such as a signal in dBm) is never one.
import { kindText } from './cards.js';
import { healthCells } from './health.js';
import { clean, num, text } from './text.js';

const formulaStart = /^[=+\-@\t\r]/;

export function csvCell(value, separator) {
  let cell = value == null ? '' : String(value);
  if (typeof value !== 'number' && formulaStart.test(cell)) cell = "'" + cell;
  const needsQuotes = cell.includes(separator) || /["\r\n]/.test(cell);
  return needsQuotes ? '"' + cell.replace(/"/g, '""') + '"' : cell;
}

// rows: arrays of cell values, the header first.
export function csvText(rows, separator) {
  return '\uFEFF' + rows.map((row) => row.map((v) => csvCell(v, separator)).join(separator)).join('\r\n') + '\r\n';
}

// The file's name for a download at `date` (the local day).
export function csvFileName(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `corvalite-controllers-${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}.csv`;
}

// Last seen (Unix ms) as ISO 8601 UTC, '' when never.
export function isoTime(ms) {
  return typeof ms === 'number' && Number.isFinite(ms) && ms > 0 ? new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z') : '';
}

// The exported records of `devices` (in the order given), the header in the
// language of `t`; `outdated(d, i)` tells the devices tagged for an update,
// `health(d, i)` gives a device's health record (health.js) or null.
export function csvRecords(devices, t, outdated, health = () => null) {
  const header = [t.online, t.name, t.kind, t.ip, t.port, t.host, t.ver, t.outdated, t.leds, t.mac, t.product, t.lastSeen,
    ...t.csvHealth];
  const yesNo = (b) => (b ? t.yes : t.no);
  return [header, ...devices.map((d, i) => [
    yesNo(d.online === true), clean(d.name), kindText(d, t), text(d.ip), num(d.port) || '', text(d.host),
    text(d.version), yesNo(outdated(d, i)), num(d.leds) || '', text(d.mac), text(d.product), isoTime(d.lastSeen),
    ...healthCells(health(d, i), t),
  ])];
}
