// The network check, at the head of the panel that "Not finding a
// controller?" opens: what the tool saw on its last scan cycle (GET
// /api/network), read when the panel opens and again after every cycle
// while it is open, or while the list is empty so that the empty state can
// point to it. Its words come from network.js; everything in the document
// is the system's or the network's, so it is shown through esc only.
import { detailsLines, findingLines, interfaceLines, routesLine, skippedLines, windowsLines } from './network.js';
import { esc, num } from './text.js';

// `ui`: the check's elements; `strings()`: the string table of the language
// shown; `changed()`: the document read has changed (the empty state may
// follow); `openPanel()`: opens the panel (and so the check).
export function createNetworkCheck(ui, strings, changed, openPanel) {
  let open = false;
  let doc = null;          // the last document read, or null
  let unread = false;      // the last read failed
  let reading = false;
  let readAgain = false;   // a read was asked for while one ran
  let findingsHtml = null;
  let seenHtml = null;

  // One read at a time; one asked for meanwhile follows it, since it may be
  // for a cycle that ended after the running one was answered.
  function read() {
    if (reading) {
      readAgain = true;
      return;
    }
    reading = true;
    fetch('/api/network', { cache: 'no-store' })
      .then((reply) => (reply.ok ? reply.json() : null))
      .catch(() => null)
      .then((body) => {
        const readable = body !== null && typeof body === 'object' && !Array.isArray(body);
        doc = readable ? body : null;
        unread = !readable;
        reading = false;
        if (readAgain) {
          readAgain = false;
          read();
        }
        draw();
        changed();
      });
  }

  // Opened (true) or closed with the panel.
  function shown(isOpen) {
    ui.netCheck.hidden = !isOpen;
    if (isOpen === open) return;
    open = isOpen;
    if (!open) return;
    draw();
    read();
  }

  // A scan cycle has ended (the devices document's lastScan moved);
  // `noneKnown`: the list has no device at all.
  function cycleEnded(noneKnown) {
    if (open || noneKnown) read();
  }

  // The number of findings the page has words for, in the last document read.
  const findingCount = () => (doc ? findingLines(doc, strings()).length : 0);

  // The empty state's pointer to the check, as mark-up: '' unless the last
  // cycle's check has findings.
  function emptyNote() {
    const count = findingCount();
    if (count === 0) return '';
    const t = strings();
    return '<p class="net-note">' + esc(t.netHas(count)) + ' <button class="net-open" type="button" ' +
      'aria-controls="netCheck">' + esc(t.netOpen) + '</button></p>';
  }

  // The empty state's button: opens the panel and takes the focus to the check.
  function emptyClicked(event) {
    const button = event.target.closest && event.target.closest('button.net-open');
    if (!button || !ui.empty.contains(button)) return;
    openPanel();
    ui.netTitle.focus();
  }

  function findingsMarkup(t) {
    if (unread) return '<p>' + esc(t.netUnread) + '</p>';
    if (!doc) return '<p>' + esc(t.netReading) + '</p>';
    const lines = findingLines(doc, t);
    if (lines.length === 0) return '<p>' + esc(num(doc.lastScan) > 0 ? t.netFine : t.netBefore) + '</p>';
    return '<ul>' + lines.map(([symptom, advice]) => '<li><span class="symptom">' + esc(symptom) + '</span> ' +
      '<span class="advice">' + esc(advice) + '</span></li>').join('') + '</ul>';
  }

  // What the last cycle saw: a line per interface used and left out, the
  // routes, what Windows tells and the last info pass.
  function seenMarkup(t) {
    if (!doc) return '';
    const items = interfaceLines(doc, t).map((i) => '<li><span class="iface">' + esc(i.name) + '</span> ' +
      esc(i.line) + i.errors.map((e) => ' <span class="error">' + esc(e) + '</span>').join('') + '</li>');
    for (const line of skippedLines(doc, t)) items.push('<li class="skipped">' + esc(line) + '</li>');
    const routes = routesLine(doc, t);
    if (routes) items.push('<li>' + esc(routes) + '</li>');
    for (const line of windowsLines(doc, t)) items.push('<li>' + esc(line) + '</li>');
    const details = detailsLines(doc, t);
    if (details) {
      items.push('<li>' + esc(details.summary) + (details.failed.length === 0 ? '' : '<ul>' +
        details.failed.map((f) => '<li>' + esc(f) + '</li>').join('') + '</ul>') + '</li>');
    }
    return items.join('');
  }

  // Writes only what changed, so that the live region speaks only then.
  function draw() {
    const t = strings();
    const findings = findingsMarkup(t);
    if (findings !== findingsHtml) ui.netFindings.innerHTML = findingsHtml = findings;
    const seen = seenMarkup(t);
    if (seen !== seenHtml) ui.netSeen.innerHTML = seenHtml = seen;
    ui.netSeen.hidden = ui.netSeenTitle.hidden = seen === '';
  }

  return { shown, cycleEnded, emptyNote, emptyClicked, draw };
}
