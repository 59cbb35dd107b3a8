// Identify: the request that makes one controller flash (POST /api/identify),
// its buttons on cards and table rows, and the one line that tells, in the
// page's language, what happened. The buttons' mark-up comes from here so
// that a card or row drawn while a request runs shows it busy.
import { setText } from './dom.js';
import { clean, esc, text } from './text.js';

// The line stays as long as the controller flashes.
const lineMs = 10000;

// Device ids whose request runs.
const running = new Set();

// The button for device `d`, or '' when it cannot flash: offline, no IP, or
// an entry expected and not found. `kind` 'card' gives the card's button,
// 'row' the table's small one, first in the name cell (whose end an
// ellipsis may cut).
export function identifyButton(d, t, kind) {
  if (d.missing === true || d.online !== true || !text(d.ip)) return '';
  const name = esc(clean(d.name));
  const busy = running.has(d.id);
  const attributes = ' type="button" data-identify="' + esc(d.id) + '" data-name="' + name +
    '" aria-label="' + esc(t.identifyName(clean(d.name))) + '"' + (busy ? ' aria-busy="true"' : '');
  if (kind === 'row') {
    return '<button class="identify-row' + (busy ? ' busy' : '') + '"' + attributes + ' title="' + t.identify +
      '"><span class="flash" aria-hidden="true"></span></button>';
  }
  return '<button class="btn small identify' + (busy ? ' busy' : '') + '"' + attributes +
    '><span class="spinner" aria-hidden="true"></span>' + t.identify + '</button>';
}

// What an answer means: a key of the line's texts.
async function outcome(reply) {
  if (reply.ok) {
    const body = await reply.json();
    return body && body.confirmed === true ? 'identifyFlashing' : 'identifyUnconfirmed';
  }
  const why = (await reply.text()).trim();
  if (reply.status === 409 && why === 'offline') return 'identifyOffline';
  if (reply.status === 409 && why === 'live data') return 'identifyLive';
  if (reply.status === 409 && why === 'busy') return 'identifyBusy';
  if (reply.status === 502) return 'identifyNoAnswer';
  return 'identifyFailed';
}

// `line` is the element of the result line; `t()` the page's texts;
// `redraw()` draws the list again (the buttons' busy state).
export function createIdentify(line, t, redraw) {
  let shown = null; // { name, key } of the line
  let hideTimer = 0;

  function drawLine() {
    line.hidden = shown === null;
    setText(line, shown ? t().identifyLine(shown.name, t()[shown.key]) : '');
  }

  function show(name, key) {
    shown = { name, key };
    drawLine();
    clearTimeout(hideTimer);
    hideTimer = setTimeout(() => {
      shown = null;
      drawLine();
    }, lineMs);
  }

  // A redraw rewrites the button that had the focus: give it back.
  function redrawKeeping(id, container) {
    const had = document.activeElement;
    const focused = had && had.getAttribute && had.getAttribute('data-identify') === id;
    redraw();
    if (!focused || document.activeElement === had) return;
    for (const el of container.querySelectorAll('[data-identify]')) {
      if (el.getAttribute('data-identify') === id) el.focus();
    }
  }

  async function request(id, name, container) {
    running.add(id);
    redrawKeeping(id, container);
    let key = 'identifyFailed';
    try {
      const reply = await fetch('/api/identify', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ id }),
      });
      key = await outcome(reply);
    } catch (e) {
      // no answer from the tool: the generic line
    }
    running.delete(id);
    redrawKeeping(id, container);
    show(name, key);
  }

  // Clicks in the grid or the table (Enter and Space on a button click too).
  function clicked(event) {
    const button = event.target.closest && event.target.closest('[data-identify]');
    if (!button || !event.currentTarget.contains(button)) return;
    const id = button.getAttribute('data-identify');
    if (running.has(id)) return;
    request(id, button.getAttribute('data-name') || '', event.currentTarget);
  }

  return { clicked, drawLine };
}
