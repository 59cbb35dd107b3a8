// The backup's contents (no DOM): the zip's entries (a folder per
// controller with the files saved, and manifest.csv in the export's
// conventions), its name, and the line that tells the result.
import { csvText } from './csv.js';
import { folderNames, manifestName } from './folders.js';
import { clean, text } from './text.js';

// The two files of a controller, asked one after the other.
export const backupFiles = ['cfg.json', 'presets.json'];

// The zip's name for a backup made at `date` (local time).
export function backupFileName(date) {
  const two = (n) => String(n).padStart(2, '0');
  return `corvalite-backup-${date.getFullYear()}-${two(date.getMonth() + 1)}-${two(date.getDate())}-` +
    `${two(date.getHours())}${two(date.getMinutes())}.zip`;
}

// A reason from the tool in the page's language; one it does not know as is.
const reasonText = (reason, t) => t.backupReasons[reason] || reason;

// results: [{ device, files: { 'cfg.json': Uint8Array | { reason } } }].
// The zip's entries: a folder per controller with the files saved (none
// when no file was), and the manifest in the language of `t`.
export function backupEntries(results, t) {
  const folders = folderNames(results.map((r) => r.device));
  const entries = {};
  const rows = [t.backupColumns];
  results.forEach((r, i) => {
    const saved = {};
    const cells = backupFiles.map((f) => {
      const got = r.files[f];
      if (got instanceof Uint8Array) {
        saved[f] = got;
        return got.length;
      }
      return reasonText(got ? got.reason : 'no answer', t);
    });
    const any = Object.keys(saved).length > 0;
    if (any) entries[folders[i]] = saved;
    const d = r.device;
    rows.push([clean(d.name), text(d.mac), text(d.ip), text(d.version), any ? folders[i] : '', ...cells]);
  });
  entries[manifestName] = new TextEncoder().encode(csvText(rows, t.csvSeparator));
  return entries;
}

// The line after a backup: how many were saved whole, and which were not, why.
export function backupSummary(results, t) {
  const notWhole = [];
  for (const r of results) {
    const failed = backupFiles.filter((f) => !(r.files[f] instanceof Uint8Array));
    if (failed.length === 0) continue;
    const reasons = failed.map((f) => t.backupFailedFile(f, reasonText(r.files[f] ? r.files[f].reason : 'no answer', t)));
    notWhole.push(clean(r.device.name) + ' (' + reasons.join(', ') + ')');
  }
  return t.backupDone(results.length - notWhole.length, results.length) +
    (notWhole.length > 0 ? t.backupNotWhole(notWhole) : '');
}
