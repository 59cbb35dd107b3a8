// "Back up…": every online controller of the list shown, its settings
// (cfg.json) and presets (presets.json) read through the tool (POST
// /api/backup: the page may not read another origin), put in one zip
// (fflate) with a manifest, and saved by the browser like the export. The
// tool keeps nothing; the page writes nothing to a controller.
import { zipSync } from 'fflate';
import { csvText } from './csv.js';
import { setAttribute, setText } from './dom.js';
import { folderNames, manifestName } from './folders.js';
import { clean, text } from './text.js';

// Controllers asked at once: the tool fetches each on a connection thread
// of its own, and a browser keeps few connections to one host open anyway.
const atOnce = 8;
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

// One file of one device through the tool: its bytes, or { reason }.
async function fetchFile(id, file, signal) {
  try {
    const reply = await fetch('/api/backup', {
      method: 'POST', body: JSON.stringify({ id, file }), signal, cache: 'no-store',
      headers: { 'Content-Type': 'application/json' },
    });
    if (reply.ok) return new Uint8Array(await reply.arrayBuffer());
    const words = (await reply.text()).trim();
    return { reason: words || 'bad reply' };
  } catch (e) {
    if (signal.aborted) throw e;
    return { reason: 'tool unreachable' };
  }
}

// Saves `blob` as `name` through the browser's download.
function save(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 0);
}

// `ui`: the elements (backup, backupCancel, backupStatus); `strings()`: the
// string table shown; `targets()`: the devices to back up, as shown.
export function createBackup(ui, strings, targets) {
  let running = null;   // { abort } while a backup runs

  function show(message, busy) {
    ui.backupStatus.hidden = false;
    setText(ui.backupStatus, message);
    setAttribute(ui.backupStatus, 'aria-busy', busy ? 'true' : 'false');
    ui.backupCancel.hidden = !busy;
    ui.backup.disabled = busy;
  }

  async function run(devices, signal) {
    const results = devices.map((device) => ({ device, files: {} }));
    let next = 0;
    let done = 0;
    const t = strings();
    show(t.backupProgress(0, devices.length), true);
    async function worker() {
      while (next < results.length && !signal.aborted) {
        const r = results[next++];
        for (const f of backupFiles) r.files[f] = await fetchFile(r.device.id, f, signal);
        done++;
        show(strings().backupProgress(done, devices.length), true);
      }
    }
    await Promise.all(Array.from({ length: Math.min(atOnce, devices.length) }, worker));
    return results;
  }

  async function start() {
    if (running) return;
    const devices = targets().filter((d) => d.online === true);
    if (devices.length === 0) {
      show(strings().backupNone, false);
      return;
    }
    const controller = new AbortController();
    running = controller;
    try {
      const results = await run(devices, controller.signal);
      if (controller.signal.aborted) throw new DOMException('cancelled', 'AbortError');
      const t = strings();
      let zipped;
      try {
        zipped = zipSync(backupEntries(results, t), { mtime: new Date() });
      } catch (e) {
        show(t.backupZipFailed, false);
        return;
      }
      save(new Blob([zipped], { type: 'application/zip' }), backupFileName(new Date()));
      show(backupSummary(results, t), false);
    } catch (e) {
      show(strings().backupCancelled, false);
    } finally {
      running = null;
    }
  }

  function cancel() {
    if (running) running.abort();
  }

  ui.backup.addEventListener('click', start);
  ui.backupCancel.addEventListener('click', cancel);
  return { start, cancel };
}
