// The panel that finds controllers by address, where multicast DNS does not
// reach: the tool asks every address of the targets it is sent (POST
// /api/sweep) and answers {"probed", "found"} once done, or 400 with a
// message when it refuses a target; while one runs, GET /api/sweep tells how
// far it has come. The targets added here are the page's
// alone: kept in storage and sent again at load and after every scan cycle,
// so the tool keeps no list of its own.
import { setAttribute, setText } from './dom.js';
import { storage } from './storage.js';
import { addressesOf, maxAddresses, parseTarget, readTargets } from './targets.js';
import { esc, num } from './text.js';

const targetsKey = 'targets';
// While a sweep the page shows runs, its progress is read this often: a
// large block takes about a minute, and a count that moves each second
// tells that it is under way.
const progressMs = 1000;

// The running sweep's counts from GET /api/sweep, or null.
function readProgress(body) {
  if (!body || typeof body !== 'object' || body.running !== true) return null;
  const n = (v) => (Number.isInteger(v) && v >= 0 ? v : null);
  const progress = { asked: n(body.asked), total: n(body.total), found: n(body.found) };
  return progress.asked === null || progress.total === null || progress.found === null ? null : progress;
}

// `ui`: the panel's elements; `strings()`: the string table of the language
// shown; `poll()`: asks the tool for its devices at once; `shown(open)`: the
// panel has been opened (true) or closed, for the network check at its head.
export function createSweepPanel(ui, strings, poll, shown) {
  let targets = [];
  // Sweeps run one at a time, in order. A job: { kind: 'net' (this
  // network, by the button), 'add' (one target just added) or 'saved' (every
  // added target), targets, added (the 'add' job's target was new) }.
  const sweepQueue = [];
  let sweepRunning = null;
  let sweepResult = null;       // null, 'running', { progress } or { probed, found }, for the live region
  let targetError = null;       // { key } of a string, or { message } from the tool

  const sweepJobs = (kind) => sweepQueue.concat(sweepRunning ? [sweepRunning] : []).filter((j) => j.kind === kind);

  function sweep(job) {
    sweepQueue.push(job);
    if (job.kind !== 'saved') sweepResult = 'running';
    drawSweep();
    nextSweep();
  }

  // Sweeps the added targets (after a scan cycle, and at load).
  function sweepTargets() {
    // One waiting sweep of the list serves every call made before it starts.
    if (targets.length === 0 || sweepQueue.some((j) => j.kind === 'saved')) return;
    sweep({ kind: 'saved', targets: null });
  }

  function nextSweep() {
    if (sweepRunning) return;
    const job = sweepQueue.shift();
    if (!job) return;
    if (job.kind === 'saved') {
      // The list as it is now; emptied while the job waited, it has nothing to ask.
      job.targets = targets.slice();
      if (job.targets.length === 0) {
        nextSweep();
        return;
      }
    }
    sweepRunning = job;
    if (job.kind !== 'saved') watchProgress(job);
    fetch('/api/sweep', {
      method: 'POST',
      cache: 'no-store',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(job.targets),
    })
      .then((reply) => reply.text().then((body) => ({ status: reply.status, body })))
      .catch(() => ({ status: 0, body: '' }))
      .then((reply) => {
        sweepRunning = null;
        swept(job, reply);
        nextSweep();
        drawSweep();
      });
  }

  // Reads the progress of `job` every progressMs, one read at a time, for
  // as long as it runs; a read that fails or finds no sweep changes nothing.
  function watchProgress(job) {
    const ask = () => {
      if (sweepRunning !== job) return;
      fetch('/api/sweep', { cache: 'no-store' })
        .then((reply) => (reply.ok ? reply.json() : null))
        .catch(() => null)
        .then((body) => {
          if (sweepRunning !== job) return;
          const progress = readProgress(body);
          if (progress) {
            sweepResult = { progress };
            drawSweep();
          }
          setTimeout(ask, progressMs);
        });
    };
    setTimeout(ask, progressMs);
  }

  function swept(job, reply) {
    let counts = null;
    if (reply.status === 200) {
      try {
        counts = JSON.parse(reply.body);
      } catch (e) {
        counts = null;
      }
    }
    const told = job.kind !== 'saved';
    if (counts && typeof counts === 'object') {
      if (told) sweepResult = { probed: num(counts.probed), found: num(counts.found) };
      // What it found shows at once rather than at the next poll.
      poll();
      return;
    }
    if (told) sweepResult = null;
    // The tool's refusal is shown by the field; other failures pass quietly.
    if (reply.status !== 400) return;
    targetError = { message: reply.body.trim() };
    if (job.kind === 'add' && job.added) {
      // A target the tool refuses would be refused at every sweep: it goes
      // back to the field.
      targets = targets.filter((t) => t !== job.targets[0]);
      storeTargets();
      if (!ui.target.value) ui.target.value = job.targets[0];
      if (document.activeElement === ui.addTarget) ui.target.focus();
    }
  }

  function storeTargets() {
    storage.set(targetsKey, JSON.stringify(targets));
  }

  function addTarget(event) {
    event.preventDefault();
    const parsed = parseTarget(ui.target.value);
    if (!parsed.error && !targets.includes(parsed.target) && addressesOf(targets) + parsed.addresses > maxAddresses) {
      parsed.error = 'targetTooMany';
    }
    if (parsed.error) {
      targetError = { key: parsed.error };
      drawSweep();
      ui.target.focus();
      return;
    }
    targetError = null;
    ui.target.value = '';
    const added = !targets.includes(parsed.target);
    if (added) {
      targets.push(parsed.target);
      storeTargets();
    }
    sweep({ kind: 'add', targets: [parsed.target], added });
  }

  function removeClicked(event) {
    const button = event.target.closest && event.target.closest('button');
    if (!button || !ui.targets.contains(button)) return;
    const at = targets.indexOf(button.getAttribute('data-target'));
    if (at < 0) return;
    targets.splice(at, 1);
    storeTargets();
    drawSweep();
    // The focus goes on to the next entry's button, or back to the field.
    const buttons = ui.targets.querySelectorAll('button');
    (buttons[Math.min(at, buttons.length - 1)] || ui.target).focus();
  }

  function targetTyped() {
    if (!targetError) return;
    targetError = null;
    drawSweep();
  }

  function toggleSweep() {
    showSweep(ui.sweep.hidden);
  }

  // Opens (true) or closes the panel.
  function showSweep(open) {
    ui.sweep.hidden = !open;
    ui.offer.setAttribute('aria-expanded', open ? 'true' : 'false');
    shown(open);
  }

  // The offer in the empty state opens the panel and takes the focus there.
  function emptyClicked(event) {
    const button = event.target.closest && event.target.closest('button.offer');
    if (!button || !ui.empty.contains(button)) return;
    showSweep(true);
    ui.sweepNet.focus();
  }

  function sweepNetwork() {
    // An empty list: the tool's own networks.
    if (sweepJobs('net').length === 0) sweep({ kind: 'net', targets: [] });
  }

  function setBusy(button, busy) {
    button.classList.toggle('busy', busy);
    setAttribute(button, 'aria-busy', busy ? 'true' : 'false');
  }

  function drawSweep() {
    const t = strings();
    setBusy(ui.sweepNet, sweepJobs('net').length > 0);
    setBusy(ui.addTarget, sweepJobs('add').length > 0);
    let result = '';
    if (sweepResult === 'running') result = t.sweeping;
    else if (sweepResult && sweepResult.progress) {
      const p = sweepResult.progress;
      result = t.sweepProgress(p.asked, p.total, p.found);
    } else if (sweepResult) result = t.swept(sweepResult.probed, sweepResult.found);
    setText(ui.sweepResult, result);
    // A count that moves every second is told once the sweep is done.
    setAttribute(ui.sweepResult, 'aria-busy', sweepResult && sweepResult.progress ? 'true' : 'false');
    const error = !targetError ? '' : targetError.key ? t[targetError.key] : targetError.message;
    setText(ui.targetError, error);
    setAttribute(ui.target, 'aria-invalid', error ? 'true' : 'false');
    ui.targetsNote.hidden = ui.targets.hidden = targets.length === 0;
    const html = targets.map((target) => '<li><span class="target">' + esc(target) + '</span>' +
      '<button class="btn small" type="button" data-target="' + esc(target) + '" aria-label="' +
      esc(t.removeTarget(target)) + '">' + t.remove + '</button></li>').join('');
    if (ui.targets.innerHTML !== html) ui.targets.innerHTML = html;
  }

  targets = readTargets(storage.get(targetsKey));
  return {
    sweepTargets, drawSweep, showSweep, toggleSweep, sweepNetwork, addTarget, removeClicked, targetTyped, emptyClicked,
  };
}
