// The card grid: the cards of the positions shown (model.js), of which it
// holds only those of the rows near the window, each placed where the
// layout (layout.js) puts its row, kept by its device's key, and the focus
// kept through a redraw.
import { cardClass, cardInner } from './cards.js';
import { placeDrawn, setAttribute, syncPulses } from './dom.js';
import { problemLine } from './health.js';
import { columnsFor, rowAt, rowEstimate, rowTops } from './layout.js';

// The grid holds only the cards of the rows near the window (the window's
// height again above and below it, so that Tab and Shift+Tab always find
// the next card and scrolling shows no gap); the rest of the list is
// stood for by its estimated height. Thousands of devices then cost one
// pass over the document per poll or search, and a few dozen cards.
const overscan = 1;

// `grid` is the element that holds the cards, `model` the list's model.
export function createGrid(grid, model) {
  // What the grid holds and how it is laid out.
  const g = {
    view: null,            // { t, whole } of the last show: the string table shown, whether the list is whole
    shown: [],             // positions in the model, in the order shown
    shownKeys: [],         // their keys, to tell when the rows hold other cards
    sizes: null,           // the grid's and a card's sizes (see layout.js), measured once
    cols: 1,
    width: -1,
    tops: new Float64Array(1),  // tops[r]: row r's top in the grid; one past the end
    measured: new Map(),        // row -> { estimate, height } as drawn
    drawn: new Map(),           // key -> { el, cls, inner, stamp } of every card in the grid
    drawing: 0,                 // tells the cards kept in one draw from the others
    lostFocus: null,            // the card control that had the focus before a redraw
  };

  // A card's height for each shape and the grid's gap and column width, as
  // the style sheet draws them: cards of known shapes are drawn once, apart,
  // and measured, so that no size is written twice.
  function measureSizes(t) {
    const style = getComputedStyle(grid);
    const probe = (d, note) => {
      const el = document.createElement('article');
      el.className = cardClass(d);
      el.style.alignSelf = 'start';
      el.innerHTML = cardInner(d, t, false, null, note);
      grid.append(el);
      const height = el.getBoundingClientRect().height;
      el.remove();
      return height;
    };
    const oneRow = probe({ name: 'M', online: true });
    const twoRows = probe({ name: 'M', online: true, version: '0' });
    const withActions = probe({ name: 'M', online: true, ip: '0.0.0.0' });
    const withNote = probe({ name: 'M', online: true }, 'M');
    const row = twoRows - oneRow;
    return {
      minWidth: parseFloat(style.getPropertyValue('--card-min')),
      gap: parseFloat(style.rowGap),
      base: oneRow - row,
      row,
      actions: withActions - oneRow,
      note: withNote - oneRow,
    };
  }

  const estimate = (r) => rowEstimate(r, g.cols, g.shown.length, (i) => model.shape(g.shown[i]), g.sizes);

  // A row drawn at another height than its estimate keeps the height it was
  // drawn at for as long as its cards keep their shapes.
  function rowHeight(r) {
    const guess = estimate(r);
    const m = g.measured.get(r);
    return m && m.estimate === guess ? m.height : guess;
  }

  function layRows() {
    if (!g.sizes) return;
    g.tops = rowTops(Math.ceil(g.shown.length / g.cols), rowHeight, g.sizes.gap);
  }

  // Makes the grid hold the cards of shown[from..to), each card kept by its
  // device's key and rewritten only where its mark-up changed, so that
  // unchanged cards keep their elements, their focus and their animations.
  function placeCards(from, to) {
    const { t, whole, partner } = g.view;
    const stamp = ++g.drawing;
    const wanted = [];
    const fresh = [];
    for (let i = from; i < to; i++) {
      const at = g.shown[i];
      const d = model.device(at);
      const key = model.key(at);
      const cls = cardClass(d);
      const note = model.needsAttention(at) ? problemLine(model.health(at), t, partner) : '';
      const inner = cardInner(d, t, model.outdated(at), model.listed(at), note);
      let card = g.drawn.get(key);
      if (!card) {
        card = { el: document.createElement('article'), cls: null, inner: null };
        g.drawn.set(key, card);
      }
      if (card.cls !== cls) card.el.className = card.cls = cls;
      if (card.inner !== inner) {
        card.el.innerHTML = card.inner = inner;
        fresh.push(card.el);
      }
      setAttribute(card.el, 'aria-posinset', String(i + 1));
      setAttribute(card.el, 'aria-setsize', whole ? String(g.shown.length) : '-1');
      card.stamp = stamp;
      wanted.push(card.el);
    }
    placeDrawn(grid, null, wanted, g.drawn, stamp);
    for (const el of fresh) syncPulses(el);
  }

  // Draws the rows that meet the window (and its margins). Reading the
  // drawn rows' heights back may change the estimates, and a scroll bar
  // that comes or goes the number of columns: both draw again, a few times
  // at most.
  function drawWindow() {
    if (!g.view) return;
    // A hidden grid (the table view is shown) holds nothing and measures nothing.
    if (grid.hidden) {
      placeCards(0, 0);
      return;
    }
    if (!g.sizes) g.sizes = measureSizes(g.view.t);
    for (let pass = 0; pass < 3; pass++) {
      const width = grid.clientWidth;
      if (width !== g.width) {
        g.width = width;
        g.cols = columnsFor(width, g.sizes);
        g.measured = new Map();
        layRows();
      }
      const rows = g.tops.length - 1;
      if (rows === 0) {
        placeCards(0, 0);
        grid.style.paddingTop = '';
        grid.style.minHeight = '';
        return;
      }
      const gridTop = grid.getBoundingClientRect().top;
      const view = window.innerHeight;
      const first = rowAt(g.tops, -gridTop - view * overscan);
      const last = rowAt(g.tops, -gridTop + view * (1 + overscan));
      placeCards(first * g.cols, Math.min(g.shown.length, (last + 1) * g.cols));
      grid.style.paddingTop = g.tops[first] + 'px';
      grid.style.minHeight = g.tops[rows] - g.sizes.gap + 'px';
      if (!measureRows(first, last) && grid.clientWidth === g.width) return;
    }
  }

  // Notes the height each drawn row took; true when one differs from what
  // the layout assumed.
  function measureRows(first, last) {
    const cards = grid.children;
    let changed = false;
    for (let r = first; r <= last; r++) {
      const card = cards[(r - first) * g.cols];
      if (!card) break;
      const height = card.getBoundingClientRect().height;
      if (Math.abs(height - (g.tops[r + 1] - g.tops[r] - g.sizes.gap)) > 0.5) {
        g.measured.set(r, { estimate: estimate(r), height });
        changed = true;
      }
    }
    if (changed) layRows();
    return changed;
  }

  // The shown list changed: the rows hold other cards unless every key
  // stayed in its place, and the heights noted for them no longer hold.
  function showList(list) {
    const keys = list.map(model.key);
    let same = keys.length === g.shownKeys.length;
    for (let i = 0; same && i < keys.length; i++) same = keys[i] === g.shownKeys[i];
    g.shown = list;
    g.shownKeys = keys;
    if (!same) g.measured = new Map();
    layRows();
  }

  const focusKey = (el) => el.getAttribute('href') || el.getAttribute('data-ip');

  function rememberFocus() {
    const el = document.activeElement;
    if (el && el !== grid && grid.contains(el)) g.lostFocus = { tag: el.tagName, key: focusKey(el) };
  }

  // A control rewritten under the focus is found again by what it points to.
  function restoreFocus() {
    const wanted = g.lostFocus;
    g.lostFocus = null;
    if (!wanted || grid.contains(document.activeElement)) return;
    if (document.activeElement && document.activeElement !== document.body) return;  // the user has moved on
    for (const el of grid.querySelectorAll(wanted.tag)) {
      if (focusKey(el) === wanted.key) {
        el.focus({ preventScroll: true });
        return;
      }
    }
  }

  // Shows the devices at these positions, keeping the focus where it was;
  // `view` is { t, whole, partner }: the string table of the language
  // shown, whether the list is whole (false until a whole document has
  // come: its length is not known), and the devices that problem lines
  // name (health.js).
  function show(list, view) {
    g.view = view;
    rememberFocus();
    showList(list);
    drawWindow();
    restoreFocus();
  }

  return { show, drawWindow };
}
