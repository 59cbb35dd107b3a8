// Which of the table's columns are shown, and the "Columns" control that
// chooses them: a button that opens a list of checkboxes, one per column,
// reachable by keyboard (Tab, Space, Escape). The choice is kept in local
// storage; the export keeps every column whatever is shown.
import { columns } from './columns.js';
import { setAttribute, setText } from './dom.js';
import { esc } from './text.js';

const storeKey = 'columns';

// What fits a 1280 px window without scrolling sideways: the name, where
// to reach it, its firmware and its health; the list's column when a list
// is loaded.
export const defaultColumns = ['name', 'ip', 'version', 'signal', 'uptime', 'restarts', 'problems', 'list'];

// The keys chosen, as kept (JSON text): the known ones, in the table's
// order; the default set when nothing usable is kept.
export function readColumns(stored) {
  let keys = null;
  try {
    keys = JSON.parse(stored);
  } catch (e) {
    keys = null;
  }
  if (!Array.isArray(keys)) return defaultColumns.slice();
  return columns.map((c) => c.key).filter((k) => keys.includes(k));
}

// The columns shown, in the table's order: those chosen, the list's only
// with a list loaded, and always while "Only differences" is on, where it
// tells why each row is there.
export function shownColumns(chosen, listLoaded, onlyDifferences) {
  return columns.filter((c) => (c.key === 'list' ? listLoaded && (onlyDifferences || chosen.includes('list'))
    : chosen.includes(c.key)));
}

// `ui`: { chooser, columnsButton, columnsMenu }; `strings()`: the string
// table shown; `storage`: storage.js's; `changed()`: the choice changed.
export function createColumnChooser(ui, strings, storage, changed) {
  let chosen = readColumns(storage.get(storeKey));

  function draw(listLoaded) {
    const t = strings();
    setText(ui.columnsButton, t.columns);
    const html = '<legend class="sr">' + esc(t.columns) + '</legend>' + columns
      .filter((c) => c.key !== 'list' || listLoaded)
      .map((c) => '<label class="switch"><input type="checkbox" data-key="' + c.key + '"' +
        (chosen.includes(c.key) ? ' checked' : '') + '><span>' + esc(t[c.label]) + '</span></label>').join('');
    if (ui.columnsMenu.innerHTML !== html) {
      const focused = ui.columnsMenu.contains(document.activeElement) && document.activeElement.getAttribute('data-key');
      ui.columnsMenu.innerHTML = html;
      if (focused) ui.columnsMenu.querySelector('[data-key="' + focused + '"]').focus();
    }
  }

  function open(shown) {
    ui.columnsMenu.hidden = !shown;
    setAttribute(ui.columnsButton, 'aria-expanded', shown ? 'true' : 'false');
  }

  function toggled(event) {
    const box = event.target;
    const key = box.getAttribute && box.getAttribute('data-key');
    if (!key) return;
    const keys = new Set(chosen);
    if (box.checked) keys.add(key);
    else keys.delete(key);
    chosen = columns.map((c) => c.key).filter((k) => keys.has(k));
    storage.set(storeKey, JSON.stringify(chosen));
    changed();
  }

  function keyDown(event) {
    if (event.key !== 'Escape' || ui.columnsMenu.hidden) return;
    open(false);
    ui.columnsButton.focus();
  }

  // A click elsewhere closes the list.
  function clickedAnywhere(event) {
    if (!ui.columnsMenu.hidden && !ui.chooser.contains(event.target)) open(false);
  }

  ui.columnsButton.addEventListener('click', () => open(ui.columnsMenu.hidden));
  ui.columnsMenu.addEventListener('change', toggled);
  ui.chooser.addEventListener('keydown', keyDown);
  document.addEventListener('click', clickedAnywhere);
  return {
    chosen: () => chosen,
    draw,
    // In the cards view the control keeps its place, out of sight.
    show: (shown) => {
      ui.chooser.classList.toggle('idle', !shown);
      if (!shown) open(false);
    },
  };
}
