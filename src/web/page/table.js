// The table view: one row per shown device under sortable column headers,
// with only the rows near the window in the DOM, as the card grid does.
// Rows have one height (their values do not wrap; with a list loaded each
// row has room for the list's value under its own), so the rows scrolled
// past and those below are stood for by two spacer rows of known height.
// The table scrolls in its own box, the header row and the Name column in
// place; the chosen columns are shown (columnchoice.js), each as wide as
// the widest of its cells drawn so far, up to a bound (cellwidths.js).
import { badgeText } from './cards.js';
import { measureColumns } from './cellwidths.js';
import { columns } from './columns.js';
import { isChanged, isFound, isNew, listedMark, missingCells } from './compare.js';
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
  // The value in a box of its own that may be cut: the tag after it never is.
  version: (d, t, outdated) => '<span class="v">' + esc(d.version) + '</span>' +
    (outdated ? '<span class="tag">' + t.outdated + '</span>' : ''),
  leds: (d) => (num(d.leds) !== 0 ? esc(d.leds) : ''),
  mac: (d) => esc(d.mac),
  product: (d) => esc(d.product),
  signal: (d, t, outdated, h) => esc(signalText(h, t)),
  uptime: (d, t, outdated, h) => esc(durationText(h ? h.uptime : null, t)),
  restarts: (d, t, outdated, h) => (h && h.restarts !== null ? esc(h.restarts) : ''),
  problems: (d, t, outdated, h, partner) => esc(problemNames(h, t, partner)),
  list: () => '',
};

// The List column's cell: found, new, changed with what changed, or
// missing; `status` as compare.js gives it, null without a list.
export function listCell(d, t, status, listed) {
  if (d.missing === true) return esc(t.listMissing);
  if (status === isFound) return esc(t.listFound);
  if (status === isNew) return esc(t.listNew);
  if (status !== isChanged) return '';
  const what = ['ip', 'name', 'version'].filter((f) => listed && listed[f] !== undefined).map((f) => t.listWhat[f]);
  return esc(what.length ? t.listChangedWhat(what) : t.listChanged);
}

// The columns whose cells carry the list's value when it changed (compare.js).
const listedField = { name: 'name', ip: 'ip', version: 'version' };

// Each cell's mark-up, in the order of `shown` (columns.js's entries);
// `listed` as for the cards, `h` the device's health record or null,
// `partner` as for problemLine, `status` the device's beside the list (or
// null). A missing entry's row has its listed values and empty cells
// elsewhere, the health columns among them.
export function rowCells(d, t, outdated, listed = null, h = null, partner = null, shown = columns, status = null) {
  if (d.missing === true) {
    const html = missingCells(d, t, shown.map((c) => c.key));
    return html.map((cell, k) => (shown[k].key === 'list' ? listCell(d, t) : cell));
  }
  return shown.map((c) => {
    if (c.key === 'list') return listCell(d, t, status, listed);
    const field = listedField[c.key];
    const was = listed && field && listed[field] !== undefined ? listedMark(listed[field], t) : '';
    return cells[c.key](d, t, outdated, h, partner) + was;
  });
}

// The header row: a button per column of `shown` that sorts by it; `sort`
// is { key, descending } or null.
export function headInner(t, sort, shown = columns) {
  let html = '';
  for (const c of shown) {
    const sorted = sort && sort.key === c.key;
    const state = sorted ? (sort.descending ? 'descending' : 'ascending') : null;
    html += '<th scope="col" class="c-' + c.key + '"' + (state ? ' aria-sort="' + state + '"' : '') + '>' +
      '<button class="sort" type="button" data-key="' + c.key + '">' + t[c.label] +
      '<span class="arrow" aria-hidden="true">' + (state === 'ascending' ? '▲' : state === 'descending' ? '▼' : '') +
      '</span></button></th>';
  }
  return html;
}

// `table` is the table element with its colgroup, thead and tbody, in its
// scroll box; `source` the list's model (device, key, outdated, listed,
// health by position).
export function createTable(table, source) {
  const box = table.parentElement;
  const body = table.tBodies[0];
  const head = table.tHead;
  const before = spacer();
  const after = spacer();
  body.append(before, after);
  let drawn = new Map();     // key -> { el, cls, cells } of every row in the DOM
  let shownColumns = null;   // the columns the rows are drawn with
  let cellOpen = [];
  let drawing = 0;
  let shown = [];
  let rowHeight = 0;         // from the style sheet, then as drawn
  let headHtml = null;
  let context = null;        // the `shownIn` of the last show
  let pending = null;        // { frame, idle }: the margins' draw to come
  const widths = measureColumns(table);
  const tip = document.createElement('div');
  tip.className = 'cell-tip';
  tip.hidden = true;
  tip.setAttribute('role', 'tooltip');
  box.after(tip);

  function spacer() {
    const tr = document.createElement('tr');
    tr.className = 'spacer';
    tr.setAttribute('aria-hidden', 'true');
    tr.append(document.createElement('td'));
    return tr;
  }

  // Another set of columns: every row is drawn again with them.
  function useColumns(list) {
    if (shownColumns && list.length === shownColumns.length && list.every((c, k) => c === shownColumns[k])) return;
    shownColumns = list;
    cellOpen = list.map((c) => '<td class="c-' + c.key + '">');
    for (const row of drawn.values()) row.el.remove();
    drawn = new Map();
    before.firstChild.colSpan = after.firstChild.colSpan = list.length;
    table.classList.toggle('with-online', list.length > 0 && list[0].key === 'online');
    widths.reset(list);
  }

  function drawHead(sort) {
    const html = '<tr>' + headInner(context.t, sort, shownColumns) + '</tr>';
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
    const { t, whole, partner, status } = context;
    const stamp = ++drawing;
    const wanted = [];
    const fresh = [];
    for (let i = from; i < to; i++) {
      const at = shown[i];
      const d = source.device(at);
      const key = source.key(at);
      const cls = d.missing === true ? 'off missing' : d.online === true ? '' : 'off';
      const html = rowCells(d, t, source.outdated(at), source.listed(at), source.health(at), partner, shownColumns,
        status ? status[at] : null);
      let row = drawn.get(key);
      if (!row) {
        row = newRow(html);
        drawn.set(key, row);
        fresh.push(row.el);
      } else {
        let changed = false;
        for (let c = 0; c < html.length; c++) {
          if (row.cells[c] !== html[c]) {
            row.el.cells[c].innerHTML = row.cells[c] = html[c];
            changed = true;
          }
        }
        if (changed) fresh.push(row.el);
      }
      if (row.cls !== cls) row.el.className = row.cls = cls;
      setAttribute(row.el, 'aria-rowindex', String(i + 2));
      row.stamp = stamp;
      wanted.push(row.el);
    }
    placeDrawn(body, before, wanted, drawn, stamp);
    setAttribute(table, 'aria-rowcount', whole ? String(shown.length + 1) : '-1');
    widths.measure(fresh);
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
    if (!context) return;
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
      // The part of the box in the window, as tall as the box may grow
      // (the rows not drawn yet do not make it taller), from the body's top
      // (the header row stays in sight above it).
      const sight = box.getBoundingClientRect();
      const sightTop = Math.max(sight.top, head.getBoundingClientRect().bottom, 0);
      const bottom = Math.min(sight.top + (parseFloat(getComputedStyle(box).maxHeight) || window.innerHeight),
        window.innerHeight);
      const view = Math.max(0, bottom - sightTop);
      const y = sightTop - body.getBoundingClientRect().top;
      const rowAt = (at, round) => Math.max(0, Math.min(shown.length, round(at / height)));
      const range = rowsNow(rowAt(y - view * overscan, Math.floor), rowAt(y + view * (1 + overscan), Math.ceil),
        rowAt(y, Math.floor), rowAt(y + view, Math.ceil), margins);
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
  // `sort`, in `shownIn` ({ t, whole, partner, columns, status }: the string
  // table shown, whether the list is whole, the devices that problem lines
  // name (health.js), the columns shown, each position's status beside the
  // list or null): the rows in sight at once, the margins' new rows later.
  function show(list, sort, shownIn) {
    context = shownIn;
    useColumns(context.columns);
    drawHead(sort);
    shown = list;
    drawWindow(false);
  }

  // A cut cell's whole text, under it, while it has the keyboard's focus
  // (the mouse has its title); it follows the cell when the box scrolls.
  let tipCell = null;
  function placeTip() {
    if (!tipCell || !tipCell.isConnected) {
      tipCell = null;
      tip.hidden = true;
      return;
    }
    const r = tipCell.getBoundingClientRect();
    tip.hidden = false;
    const outer = tip.offsetParent ? tip.offsetParent.getBoundingClientRect() : { left: 0, top: 0 };
    tip.style.left = r.left - outer.left + 'px';
    tip.style.top = r.bottom - outer.top + 'px';
  }

  function focused(event) {
    const cell = event.target.closest && event.target.closest('td');
    tipCell = cell && cell.classList.contains('cut') ? cell : null;
    if (tipCell) tip.textContent = tipCell.title;
    placeTip();
  }

  box.addEventListener('scroll', () => {
    drawWindow();
    if (tipCell) placeTip();
  }, { passive: true });
  body.addEventListener('focusin', focused);
  body.addEventListener('focusout', () => {
    tipCell = null;
    tip.hidden = true;
  });
  return { show, drawWindow: () => { widths.resized(); drawWindow(); } };
}
