// The table view: one row per shown device under sortable column headers,
// with only the rows near the window in the DOM, as the card grid does.
// Rows have one height (their cells do not wrap), so the rows scrolled past
// and those below are stood for by two spacer rows of known height.
import { badgeText } from './cards.js';
import { columns } from './columns.js';
import { listedMark, missingCells } from './compare.js';
import { placeDrawn, setAttribute } from './dom.js';
import { durationText, problemNames, signalText } from './health.js';
import { identifyButton } from './identify.js';
import { clean, esc, legacyHost, num, portText, text } from './text.js';

// The window's height again above and below it, as for the cards. A row is
// dense (nine cells of text), so those margins hold more than the window:
// when a search or the first document brings rows not drawn yet, the rows
// in sight are drawn at once and the margins once the browser is idle.
const overscan = 1;
// The longest the margins wait for an idle moment.
const marginsWaitMs = 200;

// Each column's cell, as mark-up; `outdated` tags the version; `h` is the
// device's health record, or null.
const cells = {
  online: (d, t) => '<span class="dot"></span><span class="sr">' + (d.online === true ? t.yes : t.no) + '</span>',
  name: (d, t) => {
    const name = esc(clean(d.name));
    const ip = text(d.ip);
    if (!ip) return '<span title="' + name + '">' + name + '</span>';
    return identifyButton(d, t, 'row') + '<a href="http://' + esc(ip) + esc(portText(d)) + '/" target="_blank" rel="noopener noreferrer" title="' +
      name + '">' + name + '</a>';
  },
  badge: (d, t) => '<span class="badge' + (d.service === 'wled' ? ' old' : '') + '">' + badgeText(d, t) + '</span>',
  ip: (d, t) => (text(d.ip)
    ? '<button class="copy" type="button" data-ip="' + esc(d.ip) + '" title="' + t.copy + '">' + esc(d.ip) +
      esc(portText(d)) + '</button>'
    : '<span class="pulse">' + t.pending + '</span>' + esc(portText(d))),
  host: (d) => (legacyHost.test(text(d.host)) ? '' : esc(d.host)),
  version: (d, t, outdated) => esc(d.version) + (outdated ? '<span class="tag">' + t.outdated + '</span>' : ''),
  leds: (d) => (num(d.leds) !== 0 ? esc(d.leds) : ''),
  mac: (d) => esc(d.mac),
  product: (d) => esc(d.product),
  signal: (d, t, outdated, h) => esc(signalText(h, t)),
  uptime: (d, t, outdated, h) => esc(durationText(h ? h.uptime : null, t)),
  restarts: (d, t, outdated, h) => (h && h.restarts !== null ? esc(h.restarts) : ''),
  problems: (d, t, outdated, h) => esc(problemNames(h, t)),
};

// The columns whose cells carry the list's value when it changed (compare.js).
const listedField = { name: 'name', ip: 'ip', version: 'version' };

// Each cell's mark-up, in the columns' order; `listed` as for the cards, `h`
// the device's health record or null. A missing entry's row has its listed
// values and empty cells elsewhere, the health columns among them.
export function rowCells(d, t, outdated, listed = null, h = null) {
  if (d.missing === true) return missingCells(d, t, columns.map((c) => c.key));
  return columns.map((c) => {
    const field = listedField[c.key];
    const was = listed && field && listed[field] !== undefined ? listedMark(listed[field], t) : '';
    return cells[c.key](d, t, outdated, h) + was;
  });
}

// The header row: a button per column that sorts by it; `sort` is
// { key, descending } or null.
export function headInner(t, sort) {
  let html = '';
  for (const c of columns) {
    const sorted = sort && sort.key === c.key;
    const state = sorted ? (sort.descending ? 'descending' : 'ascending') : null;
    html += '<th scope="col" class="c-' + c.key + '"' + (state ? ' aria-sort="' + state + '"' : '') + '>' +
      '<button class="sort" type="button" data-key="' + c.key + '">' + t[c.label] +
      '<span class="arrow" aria-hidden="true">' + (state === 'ascending' ? '▲' : state === 'descending' ? '▼' : '') +
      '</span></button></th>';
  }
  return html;
}

// `table` is the table element with its thead and tbody; `context()` gives
// { t, whole } as for the cards; `source` the list (device, key, outdated,
// health by position).
export function createTable(table, context, source) {
  const body = table.tBodies[0];
  const head = table.tHead;
  const before = spacer();
  const after = spacer();
  body.append(before, after);
  const drawn = new Map();   // key -> { el, cls, cells } of every row in the DOM
  const cellOpen = columns.map((c) => '<td class="c-' + c.key + '">');
  let drawing = 0;
  let shown = [];
  let rowHeight = 0;         // from the style sheet, then as drawn
  let headHtml = null;
  let pending = null;        // { frame, idle }: the margins' draw to come

  function spacer() {
    const tr = document.createElement('tr');
    tr.className = 'spacer';
    tr.setAttribute('aria-hidden', 'true');
    const td = document.createElement('td');
    td.colSpan = columns.length;
    tr.append(td);
    return tr;
  }

  function drawHead(sort) {
    const html = '<tr>' + headInner(context().t, sort) + '</tr>';
    if (html === headHtml) return;
    // The sort button pressed keeps the focus through the rewrite.
    const focused = head.contains(document.activeElement) && document.activeElement.getAttribute('data-key');
    head.innerHTML = headHtml = html;
    if (focused) head.querySelector('[data-key="' + focused + '"]').focus({ preventScroll: true });
  }

  // A new row with these cells' mark-up, parsed at once: a search brings
  // a screen of new rows, and each parse has a cost of its own.
  function newRow(html) {
    const el = document.createElement('tr');
    el.innerHTML = cellOpen.map((open, c) => open + html[c] + '</td>').join('');
    return { el, cls: null, cells: html };
  }

  // Makes the body hold the rows of shown[from..to), each kept by its
  // device's key; only the cells whose mark-up changed are rewritten, so
  // that a poll leaves the focus and the rest of the row alone.
  function placeRows(from, to) {
    const { t, whole } = context();
    const stamp = ++drawing;
    const wanted = [];
    for (let i = from; i < to; i++) {
      const at = shown[i];
      const d = source.device(at);
      const key = source.key(at);
      const cls = d.missing === true ? 'off missing' : d.online === true ? '' : 'off';
      const html = rowCells(d, t, source.outdated(at), source.listed(at), source.health(at));
      let row = drawn.get(key);
      if (!row) {
        row = newRow(html);
        drawn.set(key, row);
      } else {
        for (let c = 0; c < html.length; c++) {
          if (row.cells[c] !== html[c]) row.el.cells[c].innerHTML = row.cells[c] = html[c];
        }
      }
      if (row.cls !== cls) row.el.className = row.cls = cls;
      setAttribute(row.el, 'aria-rowindex', String(i + 2));
      row.stamp = stamp;
      wanted.push(row.el);
    }
    placeDrawn(body, before, wanted, drawn, stamp);
    setAttribute(table, 'aria-rowcount', whole ? String(shown.length + 1) : '-1');
  }

  // The rows from..to to draw now: with `margins` all of them, else those
  // in sight (sight..end) and, around them, those already drawn; true in
  // `rest` when some are left for later.
  function rowsNow(from, to, sight, end, margins) {
    if (margins) return { from, to, rest: false };
    let a = sight;
    let b = end;
    while (a > from && drawn.has(source.key(shown[a - 1]))) a--;
    while (b < to && drawn.has(source.key(shown[b]))) b++;
    return { from: a, to: b, rest: a > from || b < to };
  }

  // After the frame that shows the rows in sight, once the browser is idle.
  function drawMarginsLater() {
    if (pending) return;
    const idle = window.requestIdleCallback || ((f) => window.setTimeout(f, 0));
    pending = { frame: requestAnimationFrame(() => {
      pending.idle = idle(() => {
        pending = null;
        drawWindow();
      }, { timeout: marginsWaitMs });
    }) };
  }

  function cancelMargins() {
    if (!pending) return;
    cancelAnimationFrame(pending.frame);
    if (pending.idle !== undefined) (window.cancelIdleCallback || window.clearTimeout)(pending.idle);
    pending = null;
  }

  // Draws the rows that meet the window and its margins (the margins' new
  // rows later, without `margins`); a row height other than the one
  // assumed draws again once.
  function drawWindow(margins = true) {
    if (margins) cancelMargins();
    if (shown.length === 0) {
      placeRows(0, 0);
      before.hidden = after.hidden = true;
      return;
    }
    if (table.offsetParent === null) return;  // hidden: nothing to measure against
    if (!rowHeight) rowHeight = parseFloat(getComputedStyle(table).getPropertyValue('--row')) || 34;
    for (let pass = 0; pass < 2; pass++) {
      const height = rowHeight;
      const top = body.getBoundingClientRect().top;  // the header row may stay in sight
      const view = window.innerHeight;
      const rowAt = (y, round) => Math.max(0, Math.min(shown.length, round(y / height)));
      const range = rowsNow(rowAt(-top - view * overscan, Math.floor), rowAt(-top + view * (1 + overscan), Math.ceil),
        rowAt(-top, Math.floor), rowAt(-top + view, Math.ceil), margins);
      const first = range.from;
      const last = Math.max(first, range.to);
      placeRows(first, last);
      before.style.height = first * height + 'px';
      after.style.height = (shown.length - last) * height + 'px';
      before.hidden = first === 0;
      after.hidden = last === shown.length;
      if (range.rest) drawMarginsLater();
      const row = before.nextElementSibling;
      if (row === after) return;
      const measured = row.getBoundingClientRect().height;
      if (Math.abs(measured - rowHeight) < 0.5) return;
      rowHeight = measured;
    }
  }

  // Shows the devices at these positions (in order) under the header for
  // `sort`: the rows in sight at once, the margins' new rows later.
  function show(list, sort) {
    drawHead(sort);
    shown = list;
    drawWindow(false);
  }

  return { show, drawWindow: () => drawWindow() };
}
