// The list of cards: the devices of the last document (brought up to date
// from the poller's messages), which of them a search and the pre-2.0
// switch show, and the grid that holds only the cards near the window.
import { cardClass, cardInner, noteShape } from './cards.js';
import { columnByKey, listRank, orderOf, reorder, sameKey, sortKey } from './columns.js';
import { compareList, missingDevice, missingHaystack, missingShape } from './compare.js';
import { deviceOf } from './fields.js';
import { placeDrawn, setAttribute } from './dom.js';
import { healthOf, problemLine } from './health.js';
import { columnsFor, rowAt, rowEstimate, rowTops } from './layout.js';
import { text } from './text.js';
import { isOutdated, newestByService, versionParts } from './versions.js';

// The grid holds only the cards of the rows near the window (the window's
// height again above and below it, so that Tab and Shift+Tab always find
// the next card and scrolling shows no gap); the rest of the list is
// stood for by its estimated height. Thousands of devices then cost one
// pass over the document per poll or search, and a few dozen cards.
const overscan = 1;

// `grid` is the element that holds the cards; `context()` gives the string
// table of the language shown, whether the list is whole (false until a
// whole document has come: its length is not known) and the health read
// (health.js).
export function createList(grid, context) {
  // The devices of the last document, in the order received, with what the
  // page needs of each: its key and its card's shape (from the poller), and
  // the lower-cased texts the search looks in (null until a search needs
  // them). Entries that are not objects have no key and are never shown.
  let index = indexDocument([], [], [], new Uint8Array(0), []);
  let haystacksMissing = false;
  let generation = 0;    // counts the changes to the index, for what is made from it
  let newest = null;     // { generation, byService }: the newest version of each kind online
  let sorted = null;     // { key, descending, locale, keys, order }: the last sort made, its keys by position
  let moved = [];        // positions whose devices changed since that sort
  let marks = null;      // { generation, health, flags }: flags[i] is 1 when device i needs attention
  const collators = new Map();
  // The list of the controllers expected (compare.js), or null; and the
  // comparison with the devices, made once per change of either. Its missing
  // entries take the positions after the devices'.
  let expected = null;
  let compared = null;   // { generation, entries, result, missing: their stand-ins, hay }
  let membersChanged = 0;  // counts the changes that brought a device or a field (a poll may bring none)

  let shown = [];        // indexes into index.devices, in the order shown
  let shownKeys = [];    // their keys, to tell when the rows hold other cards
  let sizes = null;      // the grid's and a card's sizes (see layout.js), measured once
  let cols = 1;
  let gridWidth = -1;
  let tops = new Float64Array(1);  // tops[r]: row r's top in the grid; one past the end
  let measured = new Map();        // row -> { estimate, height } as drawn
  const drawn = new Map();         // key -> { el, cls, inner } of every card in the grid
  let drawing = 0;                 // tells the cards kept in one draw from the others
  let lostFocus = null;            // the card control that had the focus before a redraw

  // versions: each device's version as numbers (see versions.js), or null.
  function indexDocument(devices, keys, haystacks, shapes, versions) {
    return { devices, keys, haystacks, shapes, versions };
  }

  function haystacks() {
    if (haystacksMissing) {
      const { devices, keys, haystacks: hay } = index;
      for (let i = 0; i < devices.length; i++) {
        if (hay[i] !== null || keys[i] === null) continue;
        const d = devices[i];
        hay[i] = [d.name, d.instance, d.ip, d.mac, d.host].map(text).join(' ').toLowerCase();
      }
      haystacksMissing = false;
    }
    return index.haystacks;
  }

  // Brings the index up to what the poller's message says changed.
  function applyChanges(m) {
    if (m.keys) {
      const was = new Map();
      for (let i = 0; i < index.keys.length; i++) if (index.keys[i] !== null) was.set(index.keys[i], i);
      const devices = new Array(m.keys.length).fill(null);
      const hay = new Array(m.keys.length).fill(null);
      const shapes = new Uint8Array(m.keys.length);
      const versions = new Array(m.keys.length).fill(null);
      m.keys.forEach((key, i) => {
        const at = key === null ? undefined : was.get(key);
        if (at === undefined) return;
        devices[i] = index.devices[at];
        hay[i] = index.haystacks[at];
        shapes[i] = index.shapes[at];
        versions[i] = index.versions[at];
      });
      index = indexDocument(devices, m.keys, hay, shapes, versions);
      sorted = null;
      moved = [];
    }
    for (const [i, values, shape] of m.changed) {
      if (sorted) moved.push(i);
      const d = deviceOf(values);
      index.devices[i] = d;
      index.haystacks[i] = null;
      index.shapes[i] = shape;
      index.versions[i] = versionParts(d.version);
    }
    haystacksMissing = true;
    generation++;
    if (m.keys || m.changed.length !== 0) membersChanged++;
  }

  function comparison() {
    if (!expected) return null;
    if (!compared || compared.generation !== membersChanged || compared.entries !== expected) {
      const { devices, keys } = index;
      const result = compareList(devices.map((d, i) => (keys[i] === null ? null : d)), expected);
      const missing = result.missing.map((e) => missingDevice(expected[e]));
      compared = { generation: membersChanged, entries: expected, result, missing, hay: null };
    }
    return compared;
  }

  // The positions of the missing entries that a search finds.
  function shownMissing(search) {
    const c = comparison();
    if (!c) return [];
    if (search && !c.hay) c.hay = c.result.missing.map((e) => missingHaystack(expected[e]));
    const n = index.devices.length;
    const list = [];
    for (let j = 0; j < c.missing.length; j++) if (!search || c.hay[j].includes(search)) list.push(n + j);
    return list;
  }

  const isMissing = (i) => i >= index.devices.length;
  const missingAt = (i) => comparison().missing[i - index.devices.length];
  const deviceAt = (i) => (isMissing(i) ? missingAt(i) : index.devices[i]);
  const keyAt = (i) => (isMissing(i) ? 'x' + (i - index.devices.length) : index.keys[i]);
  const shapeAt = (i) => (isMissing(i) ? missingShape(missingAt(i)) : index.shapes[i]);

  // The listed values of the fields in which the device at position i
  // differs from its entry, or null.
  function listed(i) {
    const c = comparison();
    return c && !isMissing(i) ? c.result.changes.get(i) || null : null;
  }

  // flags[i]: 1 when the device at position i has problems (see readHealth).
  function attentionFlags() {
    const { health } = context();
    if (!marks || marks.generation !== generation || marks.health !== health) {
      const { devices, keys } = index;
      const flags = new Uint8Array(devices.length);
      if (health.attention.size !== 0) {
        for (let i = 0; i < devices.length; i++) {
          if (keys[i] !== null && health.attention.has(text(devices[i].id))) flags[i] = 1;
        }
      }
      marks = { generation, health, flags };
    }
    return marks.flags;
  }

  // The positions of `list` whose devices need attention, in its order.
  function needingAttention(list) {
    if (context().health.attention.size === 0) return [];
    const flags = attentionFlags();
    return list.filter((i) => flags[i] === 1);
  }

  // Whether the device at position i runs older firmware than the newest
  // of its kind online.
  function outdated(i) {
    if (isMissing(i)) return false;
    if (!newest || newest.generation !== generation) {
      const { devices, keys, versions } = index;
      const byService = newestByService(devices.length, (j) => devices[j].service,
        (j) => keys[j] !== null && devices[j].online === true, (j) => (keys[j] === null ? null : versions[j]));
      newest = { generation, byService };
    }
    return isOutdated(index.versions[i], index.devices[i].service, newest.byService);
  }

  function collator(locale) {
    if (!collators.has(locale)) collators.set(locale, new Intl.Collator(locale, { numeric: true }));
    return collators.get(locale);
  }

  // The positions of `list` in the order of the column `key`, in the
  // language of `t`. The whole document's order is made once per sort,
  // language or change of the list's members, from keys made once per
  // device; a poll's changed devices move only when their keys changed, and
  // a search only picks from that order.
  function sortShown(list, key, descending, t) {
    const column = columnByKey.get(key);
    const { devices, keys } = index;
    const { health } = context();
    const c = column.list ? comparison() : null;
    const status = c ? c.result.status : null;
    const keyAt = (i) => (keys[i] === null ? null
      : sortKey(column.sort, column.value(devices[i], t, healthOf(health, devices[i]), status && listRank(status[i]))));
    const collate = collator(t.locale);
    const kind = column.sort;
    // A new health document may give a column that reads it other keys
    // anywhere, as may a new comparison the list's column: every device's
    // key is made again, and those that changed move.
    const healthNow = column.health ? health : column.list ? c : null;
    if (!sorted || sorted.key !== key || sorted.descending !== descending || sorted.locale !== t.locale) {
      const sortKeys = Array.from({ length: devices.length }, (_, i) => keyAt(i));
      sorted = { key, descending, locale: t.locale, health: healthNow, keys: sortKeys,
        order: orderOf(sortKeys, kind, descending, collate) };
    } else if (moved.length !== 0 || sorted.health !== healthNow) {
      const changed = [];
      const again = sorted.health !== healthNow ? sorted.keys.keys() : moved;
      sorted.health = healthNow;
      for (const i of again) {
        const k = keyAt(i);
        if (sameKey(kind, k, sorted.keys[i], collate)) continue;
        sorted.keys[i] = k;
        changed.push(i);
      }
      if (changed.length !== 0) sorted.order = reorder(sorted.order, sorted.keys, changed, kind, descending, collate);
    }
    moved = [];
    const wanted = new Uint8Array(devices.length);
    for (const i of list) wanted[i] = 1;
    const result = [];
    for (const i of sorted.order) if (wanted[i]) result.push(i);
    return result;
  }

  // The positions of the devices shown for a search (lower-cased, '' for
  // none), with or without the pre-2.0 ones.
  function shownDevices(search, legacy) {
    const { devices, keys } = index;
    const hay = search ? haystacks() : null;
    const list = [];
    for (let i = 0; i < devices.length; i++) {
      if (keys[i] === null) continue;
      if (!legacy && devices[i].service !== 'corvalite') continue;
      if (hay && !hay[i].includes(search)) continue;
      list.push(i);
    }
    return list;
  }

  // A card's height for each shape and the grid's gap and column width, as
  // the style sheet draws them: cards of known shapes are drawn once, apart,
  // and measured, so that no size is written twice.
  function measureSizes() {
    const style = getComputedStyle(grid);
    const probe = (d, note) => {
      const el = document.createElement('article');
      el.className = cardClass(d);
      el.style.alignSelf = 'start';
      el.innerHTML = cardInner(d, context().t, false, null, note);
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

  function estimate(r) {
    const flags = attentionFlags();
    return rowEstimate(r, cols, shown.length, (i) => shapeAt(shown[i]) | (flags[shown[i]] ? noteShape : 0), sizes);
  }

  // A row drawn at another height than its estimate keeps the height it was
  // drawn at for as long as its cards keep their shapes.
  function rowHeight(r) {
    const guess = estimate(r);
    const m = measured.get(r);
    return m && m.estimate === guess ? m.height : guess;
  }

  function layRows() {
    if (!sizes) return;
    tops = rowTops(Math.ceil(shown.length / cols), rowHeight, sizes.gap);
  }

  // Makes the grid hold the cards of shown[from..to), each card kept by its
  // device's key and rewritten only where its mark-up changed, so that
  // unchanged cards keep their elements, their focus and their animations.
  function placeCards(from, to) {
    const { t, whole, health, partner } = context();
    const flags = attentionFlags();
    const stamp = ++drawing;
    const wanted = [];
    const fresh = [];
    for (let i = from; i < to; i++) {
      const d = deviceAt(shown[i]);
      const key = keyAt(shown[i]);
      const cls = cardClass(d);
      const note = flags[shown[i]] ? problemLine(healthOf(health, d), t, partner) : '';
      const inner = cardInner(d, t, outdated(shown[i]), listed(shown[i]), note);
      let card = drawn.get(key);
      if (!card) {
        card = { el: document.createElement('article'), cls: null, inner: null };
        drawn.set(key, card);
      }
      if (card.cls !== cls) card.el.className = card.cls = cls;
      if (card.inner !== inner) {
        card.el.innerHTML = card.inner = inner;
        fresh.push(card.el);
      }
      setAttribute(card.el, 'aria-posinset', String(i + 1));
      setAttribute(card.el, 'aria-setsize', whole ? String(shown.length) : '-1');
      card.stamp = stamp;
      wanted.push(card.el);
    }
    placeDrawn(grid, null, wanted, drawn, stamp);
    for (const el of fresh) syncPulses(el);
  }

  // Draws the rows that meet the window (and its margins). Reading the
  // drawn rows' heights back may change the estimates, and a scroll bar
  // that comes or goes the number of columns: both draw again, a few times
  // at most.
  function drawWindow() {
    // A hidden grid (the table view is shown) holds nothing and measures nothing.
    if (grid.hidden) {
      placeCards(0, 0);
      return;
    }
    if (!sizes) sizes = measureSizes();
    for (let pass = 0; pass < 3; pass++) {
      const width = grid.clientWidth;
      if (width !== gridWidth) {
        gridWidth = width;
        cols = columnsFor(width, sizes);
        measured = new Map();
        layRows();
      }
      const rows = tops.length - 1;
      if (rows === 0) {
        placeCards(0, 0);
        grid.style.paddingTop = '';
        grid.style.minHeight = '';
        return;
      }
      const gridTop = grid.getBoundingClientRect().top;
      const view = window.innerHeight;
      const first = rowAt(tops, -gridTop - view * overscan);
      const last = rowAt(tops, -gridTop + view * (1 + overscan));
      placeCards(first * cols, Math.min(shown.length, (last + 1) * cols));
      grid.style.paddingTop = tops[first] + 'px';
      grid.style.minHeight = tops[rows] - sizes.gap + 'px';
      if (!measureRows(first, last) && grid.clientWidth === gridWidth) return;
    }
  }

  // Notes the height each drawn row took; true when one differs from what
  // the layout assumed.
  function measureRows(first, last) {
    const cards = grid.children;
    let changed = false;
    for (let r = first; r <= last; r++) {
      const card = cards[(r - first) * cols];
      if (!card) break;
      const height = card.getBoundingClientRect().height;
      if (Math.abs(height - (tops[r + 1] - tops[r] - sizes.gap)) > 0.5) {
        measured.set(r, { estimate: estimate(r), height });
        changed = true;
      }
    }
    if (changed) layRows();
    return changed;
  }

  // The shown list changed: the rows hold other cards unless every key
  // stayed in its place, and the heights noted for them no longer hold.
  function showList(list) {
    const keys = list.map(keyAt);
    let same = keys.length === shownKeys.length;
    for (let i = 0; same && i < keys.length; i++) same = keys[i] === shownKeys[i];
    shown = list;
    shownKeys = keys;
    if (!same) measured = new Map();
    layRows();
  }

  const focusKey = (el) => el.getAttribute('href') || el.getAttribute('data-ip');

  function rememberFocus() {
    const el = document.activeElement;
    if (el && el !== grid && grid.contains(el)) lostFocus = { tag: el.tagName, key: focusKey(el) };
  }

  // A control rewritten under the focus is found again by what it points to.
  function restoreFocus() {
    const wanted = lostFocus;
    lostFocus = null;
    if (!wanted || grid.contains(document.activeElement)) return;
    if (document.activeElement && document.activeElement !== document.body) return;  // the user has moved on
    for (const el of grid.querySelectorAll(wanted.tag)) {
      if (focusKey(el) === wanted.key) {
        el.focus({ preventScroll: true });
        return;
      }
    }
  }

  // Shows the devices at these positions, keeping the focus where it was.
  function show(list) {
    rememberFocus();
    showList(list);
    drawWindow();
    restoreFocus();
  }

  return {
    applyChanges,
    shownDevices,
    needingAttention,
    sortShown,
    outdated,
    show,
    drawWindow,
    haystacks,
    device: deviceAt,
    // A missing entry (a position after the devices') has no health.
    health: (i) => (isMissing(i) ? null : healthOf(context().health, index.devices[i])),
    key: keyAt,
    listed,
    shownMissing,
    // Compares with these entries (compare.js) from now on; null: no more.
    compareWith: (entries) => { expected = entries; },
    comparison: () => (comparison() || { result: null }).result,
    count: () => index.devices.length,
  };
}

// New pulsing elements join the phase of the ones already on screen.
export function syncPulses(root) {
  for (const el of root.querySelectorAll('.pulse')) {
    if (!el.getAnimations) return;
    for (const animation of el.getAnimations()) animation.startTime = 0;
  }
}
