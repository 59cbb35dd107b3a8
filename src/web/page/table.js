// The table view: one row per shown device under sortable column headers,
// with only the rows near the window in the DOM, as the card grid does.
// Rows have one height (their cells do not wrap), so the rows scrolled past
// and those below are stood for by two spacer rows of known height.
import { badgeText } from './cards.js';
import { columns } from './columns.js';
import { placeDrawn, setAttribute } from './dom.js';
import { clean, esc, legacyHost, num, text } from './text.js';

// The window's height again above and below it, as for the cards.
const overscan = 1;

const portText = (d) => {
  const port = num(d.port);
  return port !== 0 && port !== 80 ? ':' + port : '';
};

// Each column's cell, as mark-up; `outdated` tags the version.
const cells = {
  online: (d, t) => '<span class="dot"></span><span class="sr">' + (d.online === true ? t.yes : t.no) + '</span>',
  name: (d) => {
    const name = esc(clean(d.name));
    const ip = text(d.ip);
    if (!ip) return '<span title="' + name + '">' + name + '</span>';
    return '<a href="http://' + esc(ip) + esc(portText(d)) + '/" target="_blank" rel="noopener noreferrer" title="' +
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
};

export function rowInner(d, t, outdated) {
  let html = '';
  for (const c of columns) html += '<td class="c-' + c.key + '">' + cells[c.key](d, t, outdated) + '</td>';
  return html;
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
// { t, whole } as for the cards; `source` the list (device, key, outdated
// by position).
export function createTable(table, context, source) {
  const body = table.tBodies[0];
  const head = table.tHead;
  const before = spacer();
  const after = spacer();
  body.append(before, after);
  const drawn = new Map();   // key -> { el, cls, inner } of every row in the DOM
  let drawing = 0;
  let shown = [];
  let rowHeight = 0;         // measured from the first row drawn
  let headHtml = null;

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

  // Makes the body hold the rows of shown[from..to), each kept by its
  // device's key and rewritten only where its mark-up changed.
  function placeRows(from, to) {
    const { t, whole } = context();
    const stamp = ++drawing;
    const wanted = [];
    for (let i = from; i < to; i++) {
      const at = shown[i];
      const d = source.device(at);
      const key = source.key(at);
      const cls = d.online === true ? '' : 'off';
      const inner = rowInner(d, t, source.outdated(at));
      let row = drawn.get(key);
      if (!row) {
        row = { el: document.createElement('tr'), cls: null, inner: null };
        drawn.set(key, row);
      }
      if (row.cls !== cls) row.el.className = row.cls = cls;
      if (row.inner !== inner) row.el.innerHTML = row.inner = inner;
      setAttribute(row.el, 'aria-rowindex', String(i + 2));
      row.stamp = stamp;
      wanted.push(row.el);
    }
    placeDrawn(body, before, wanted, drawn, stamp);
    setAttribute(table, 'aria-rowcount', whole ? String(shown.length + 1) : '-1');
  }

  // Draws the rows that meet the window and its margins; a row height other
  // than the one assumed draws again once.
  function drawWindow() {
    if (shown.length === 0) {
      placeRows(0, 0);
      before.hidden = after.hidden = true;
      return;
    }
    if (table.offsetParent === null) return;  // hidden: nothing to measure against
    for (let pass = 0; pass < 2; pass++) {
      const height = rowHeight || 32;
      const top = head.getBoundingClientRect().bottom;
      const view = window.innerHeight;
      const first = Math.max(0, Math.min(shown.length, Math.floor((-top - view * overscan) / height)));
      const last = Math.max(first, Math.min(shown.length, Math.ceil((-top + view * (1 + overscan)) / height)));
      placeRows(first, last);
      before.style.height = first * height + 'px';
      after.style.height = (shown.length - last) * height + 'px';
      before.hidden = first === 0;
      after.hidden = last === shown.length;
      const row = before.nextElementSibling;
      if (row === after) return;
      const measured = row.getBoundingClientRect().height;
      if (Math.abs(measured - rowHeight) < 0.5) return;
      rowHeight = measured;
    }
  }

  // Shows the devices at these positions (in order) under the header for
  // `sort`.
  function show(list, sort) {
    drawHead(sort);
    shown = list;
    drawWindow();
  }

  return { show, drawWindow };
}
