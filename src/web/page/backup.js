// "Back up…": every online controller of the list shown, its settings
// (cfg.json) and presets (presets.json) read through the tool (POST
// /api/backup: the page may not read another origin), put in one zip
// (fflate) with a manifest, and saved by the browser like the export. The
// tool keeps nothing; the page writes nothing to a controller.
import { zipSync } from 'fflate';
import { backupEntries, backupFileName, backupFiles, backupSummary } from './backupfiles.js';
import { setAttribute, setText } from './dom.js';
import { download } from './export.js';

// Controllers asked at once: the tool fetches each on a connection thread
// of its own, and a browser keeps few connections to one host open anyway.
const atOnce = 8;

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
      download(new Blob([zipped], { type: 'application/zip' }), backupFileName(new Date()));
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
