// The table's column widths from what its cells hold: each column as wide
// as the widest of its cells drawn so far (and its header with room for the
// sort arrow), up to a bound, so that a long name or host gives way while an
// address, a MAC or a version shows whole. The list's value under a cell and
// the update tag are never cut: the column takes their width whatever the
// bound. A cell cut at the bound gets class "cut", its whole text as its
// title and a place in the keyboard's order (table.js shows it on focus).
// Widths only grow until the columns change or the table is told to forget,
// so that scrolling never makes a column jump narrower.

// The most a column's values take before they are cut, in px. A name or a
// host of 28 characters or so; the problems' two short names; the others
// (addresses, versions with their tags, counts) are never that wide.
const bounds = { name: 200, host: 180, product: 160, problems: 220, list: 220 };
const otherBound = 320;
// The online dot and its header: always this wide (the Name column stays in
// place right after it, style.css).
const onlineWidth = 92;
// Each cell's padding at its two sides (style.css), and the room kept in a
// header for its sort arrow.
const padding = 16;
const arrowRoom = 14;

// The width of what `el` holds, up to `to` (one of its children) if given.
function contentWidth(el, to) {
  if (!el.firstChild || el.firstChild === to) return 0;
  const range = document.createRange();
  range.selectNodeContents(el);
  if (to) range.setEndBefore(to);
  return range.getBoundingClientRect().width;
}

// `table`: the table element; its colgroup is made here.
export function measureColumns(table) {
  let keys = [];
  let widths = [];
  let headDone = false;
  let colgroup = table.querySelector('colgroup');
  if (!colgroup) {
    colgroup = document.createElement('colgroup');
    table.prepend(colgroup);
  }

  function reset(list) {
    keys = list.map((c) => c.key);
    widths = keys.map((k) => (k === 'online' ? onlineWidth : 0));
    headDone = false;
    colgroup.innerHTML = keys.map(() => '<col>').join('');
    apply();
  }

  // The widths set; a table narrower than its box gives the room left to
  // its last column, so that no other column (the online dot's, which the
  // Name column's place depends on) is widened.
  function apply() {
    const cols = colgroup.children;
    const sum = widths.reduce((a, b) => a + b, 0);
    const room = Math.max(0, (table.parentElement.clientWidth || 0) - sum);
    for (let c = 0; c < widths.length; c++) {
      cols[c].style.width = widths[c] + (c === widths.length - 1 ? room : 0) + 'px';
    }
    table.style.width = sum + room + 'px';
  }

  function measureHead() {
    const row = table.tHead.rows[0];
    if (!row) return false;
    for (let c = 0; c < keys.length && c < row.cells.length; c++) {
      if (keys[c] === 'online') continue;
      const label = row.cells[c].querySelector('button');
      const w = (label ? contentWidth(label, label.querySelector('.arrow')) : 0) + arrowRoom + padding;
      widths[c] = Math.max(widths[c], Math.ceil(w));
    }
    return true;
  }

  // The cells of `rows` (table rows just drawn or rewritten) widen their
  // columns up to the bounds, and are marked cut where they go past.
  function measure(rows) {
    if (keys.length === 0 || table.offsetParent === null) return;  // hidden: nothing to measure
    let grew = false;
    if (!headDone) {
      headDone = measureHead();
      grew = true;
    }
    const sizes = rows.map((row) => Array.from(row.cells, (cell, c) => {
      if (keys[c] === 'online') return null;
      const mark = cell.querySelector('.was');
      const value = contentWidth(cell, mark);
      const markWidth = mark ? mark.getBoundingClientRect().width : 0;
      return { value, markWidth };
    }));
    for (const row of sizes) {
      row.forEach((size, c) => {
        if (!size) return;
        const bound = bounds[keys[c]] ?? otherBound;
        const w = Math.ceil(Math.max(Math.min(size.value, bound), size.markWidth)) + padding;
        if (w > widths[c]) {
          widths[c] = w;
          grew = true;
        }
      });
    }
    if (grew) apply();
    rows.forEach((row, r) => Array.from(row.cells).forEach((cell, c) => {
      const size = sizes[r][c];
      const inner = cell.querySelector('.v');
      const cut = size !== null && (size.value > widths[c] - padding + 0.5 ||
        (inner !== null && inner.scrollWidth > inner.clientWidth));
      if (cell.classList.contains('cut') === cut) return;
      cell.classList.toggle('cut', cut);
      if (cut) {
        // A name's own title, without the buttons beside it.
        const titled = cell.querySelector('[title]:not(button)');
        cell.title = titled ? titled.title : cell.textContent;
        if (!cell.querySelector('a, button')) cell.tabIndex = 0;
      } else {
        cell.removeAttribute('title');
        cell.removeAttribute('tabindex');
      }
    }));
  }

  // The box's width changed (a resize): the room left goes again to the last column.
  return { reset, measure, resized: () => { if (keys.length) apply(); } };
}
