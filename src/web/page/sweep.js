// The panel that finds controllers by address, where multicast DNS does not
// reach: the tool asks every address of the targets it is sent (POST
// /api/sweep) and answers {"probed", "found"} once done, or 400 with a
// message when it refuses a target; while one runs, GET /api/sweep tells how
// far it has come. The targets added here are the page's
// alone: kept in storage and sent again at load and after every scan cycle
// (keptsweep.js says what is asked), so the tool keeps no list of its own.
// POST /api/sweep/stop ends the running sweep.
import { setAttribute, setText } from './dom.js';
import { planKeptSweep } from './keptsweep.js';
import { storage } from './storage.js';
import { addressesOf, inTarget, maxAddresses, parseTarget, readTargets } from './targets.js';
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
// panel has been opened (true) or closed, for the network check at its head;
// `answered()`: the addresses of the controllers the page holds.
export function createSweepPanel(ui, strings, poll, shown, answered) {
  let targets = [];
  const wholeAt = {};           // kept target: when its last whole sweep started (ms)
  let askedAgain = false;       // the user asked for every kept target again
  let watching = false;         // the progress is being read
  let elsewhere = false;        // the last read found a sweep that another page or a script started
  let ended = 0;                // sweeps of the page's that have answered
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
    if (job.kind !== 'saved' || job.told) sweepResult = 'running';
    nextSweep();
    drawSweep();
  }

  // Sweeps the added targets (after a scan cycle, and at load), as
  // keptsweep.js plans: a cycle that ends while a sweep runs starts none.
  function sweepTargets() {
    // One waiting sweep of the list serves every call made before it starts.
    if (targets.length === 0 || sweepQueue.some((j) => j.kind === 'saved')) return;
    if (sweepRunning || elsewhere) return;
    sweep({ kind: 'saved', targets: null });
  }

  // Every kept target asked again, whole, at once (or once the running
  // sweep ends).
  function sweepAllAgain() {
    askedAgain = true;
    if (!sweepQueue.some((j) => j.kind === 'saved')) sweep({ kind: 'saved', targets: null, told: true });
  }

  function nextSweep() {
    if (sweepRunning) return;
    const job = sweepQueue.shift();
    if (!job) return;
    if (job.kind === 'saved') {
      // The list as it is now; emptied while the job waited, it has nothing to ask.
      const plan = planKeptSweep({
        kept: targets, wholeAt, answered: answered(), running: false, asked: askedAgain, now: Date.now(),
      });
      if (!plan) {
        if (job.told) sweepResult = null;
        nextSweep();
        return;
      }
      askedAgain = false;
      job.targets = plan.targets;
      job.whole = plan.whole;
      // What the panel said before: a sweep after a cycle shows its progress
      // while it runs, then gives the line back, unless it was stopped.
      job.before = sweepResult;
    } else job.whole = job.kind === 'add' ? job.targets : [];
    job.startedAt = Date.now();
    sweepRunning = job;
    watchProgress();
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
        ended++;
        swept(job, reply);
        nextSweep();
        drawSweep();
      });
  }

  // Reads the running sweep's progress every progressMs, one read at a
  // time, while a sweep of the page's runs, whichever button or kept
  // target started it, or one started elsewhere that the panel, once
  // opened, found running; a read that fails changes nothing. `at` is the
  // first read's delay.
  function watchProgress(at = progressMs) {
    if (watching) return;
    watching = true;
    const ask = () => {
      if (!sweepRunning && !(elsewhere || at === 0)) {
        watching = false;
        return;
      }
      at = progressMs;
      const before = ended;
      fetch('/api/sweep', { cache: 'no-store' })
        .then((reply) => (reply.ok ? reply.json() : null))
        .catch(() => null)
        .then((body) => {
          // A read from before a sweep's answer would hide its result.
          if (before === ended && body && typeof body === 'object') progressRead(readProgress(body));
          setTimeout(ask, progressMs);
        });
    };
    setTimeout(ask, at);
  }

  function progressRead(progress) {
    if (!sweepRunning) {
      // Another's sweep: shown while it runs, with Stop; its end clears the line.
      const was = elsewhere;
      elsewhere = progress !== null;
      if (elsewhere) sweepResult = { progress };
      else if (was && sweepResult && sweepResult.progress) sweepResult = null;
      drawSweep();
      return;
    }
    elsewhere = false;
    if (!progress) return;
    sweepResult = { progress };
    drawSweep();
  }

  // Asks the tool to end the running sweep; its own request then answers.
  function stopSweep() {
    fetch('/api/sweep/stop', { method: 'POST', cache: 'no-store' }).catch(() => {});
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
    if (counts && typeof counts === 'object') {
      // A stopped sweep rests too, unless a removed target stopped it.
      if (!job.removed) for (const target of job.whole) wholeAt[target] = job.startedAt;
      const result = { probed: num(counts.probed), found: num(counts.found), stopped: counts.stopped === true };
      sweepResult = job.kind !== 'saved' || job.told || result.stopped ? result : job.before;
      // What it found shows at once rather than at the next poll.
      poll();
      return;
    }
    sweepResult = job.kind !== 'saved' || job.told ? null : job.before;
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
    const [removed] = targets.splice(at, 1);
    delete wholeAt[removed];
    storeTargets();
    // The running sweep asks that target: it stops.
    const job = sweepRunning;
    if (job && job.kind !== 'net' && job.targets.some((t) => t === removed || inTarget(t, removed))) {
      job.removed = true;
      stopSweep();
    }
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
    // Opened: a sweep that runs shows, whoever started it.
    if (open) watchProgress(0);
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
    } else if (sweepResult) {
      result = (sweepResult.stopped ? t.sweptStopped : t.swept)(sweepResult.probed, sweepResult.found);
    }
    setText(ui.sweepResult, result);
    // The Stop button stays in its place, shown while a sweep runs.
    const running = sweepRunning !== null || elsewhere;
    ui.sweepStop.classList.toggle('idle', !running);
    ui.sweepStop.disabled = !running;
    ui.sweepAgain.hidden = targets.length === 0;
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
    stopSweep, sweepAllAgain,
  };
}
