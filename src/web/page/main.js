// The page's entry and wiring: finds the elements, starts the poller (in a
// worker when the browser allows one), draws the header, the count, the
// empty state and the list (as cards or as a table) from what it says, and
// connects the controls.
import { createBackup } from './backup.js';
import { emptyState } from './cards.js';
import { createColumnChooser, shownColumns } from './columnchoice.js';
import { isFound } from './compare.js';
import { readSort, writeSort } from './columns.js';
import { setAttribute, setText, syncPulses } from './dom.js';
import { byId, ui } from './elements.js';
import { createExpected } from './expected.js';
import { exportList } from './export.js';
import { createIdentify } from './identify.js';
import { createGrid } from './grid.js';
import { createModel } from './model.js';
import { createNetworkCheck } from './netcheck.js';
import { createLookups } from './partners.js';
import { startPollers } from './pollers.js';
import { storage } from './storage.js';
import { strings } from './strings.js';
import { createSweepPanel } from './sweep.js';
import { createTable } from './table.js';
import { num, text } from './text.js';

const pollMs = 1500;
const toastMs = 1400;

// What the page holds, in one record that the functions below are given:
// the parts it draws with, and its state.
function createPage() {
  const p = {
    lang: 'fr',
    data: { scanning: true, lastScan: 0, interfaces: null },
    whole: false,            // false until a whole document has come: the list's length is not known
    polledScanning: false,   // "scanning" in the last document received
    timeFormat: null,
    emptyHtml: null,
    view: storage.get('view') === 'table' ? 'table' : 'cards',
    sort: readSort(storage.get('sort')),   // the table's column and direction; null: the list's own order
    attentionOnly: false,    // the list shows only the devices that need attention
    poller: null,
  };
  const t = () => strings[p.lang];
  p.model = createModel();
  p.lookups = createLookups(p.model);
  p.grid = createGrid(ui.grid, p.model);
  p.table = createTable(ui.table, p.model);
  p.chooser = createColumnChooser(ui, t, storage, () => render(p));
  p.panel = createSweepPanel(ui, t, () => p.poller.poll(), (open) => p.check.shown(open), p.lookups.addresses);
  p.check = createNetworkCheck(ui, t, () => render(p), () => p.panel.showSweep(true));
  p.expected = createExpected(ui, t, () => render(p));
  p.identify = createIdentify(byId('identifyLine'), t, () => render(p));
  // The devices of the list as shown, in its order (not the listed entries missing).
  p.backup = createBackup(ui, t, () => shownList(p).filter((i) => i < p.model.count()).map(p.model.device));
  return p;
}

const texts = (p) => strings[p.lang];
// What the list's views draw with: the string table shown, whether the list
// is whole, the devices that problem lines name (partners.js); for the
// table, the columns shown and each device's status beside the list.
function viewOf(p) {
  const compared = p.model.comparison();
  return { t: texts(p), whole: p.whole, partner: p.lookups.partner,
    columns: shownColumns(p.chooser.chosen(), compared !== null, p.expected.onlyDifferences()),
    status: compared ? compared.status : null };
}

// A new health document read.
function healthRead(p, read) {
  p.model.setHealth(read);
  p.lookups.healthRead(read);
  // Before the whole list has come, only its head is drawn.
  if (p.whole) render(p);
  else showHead(p);
}

function chooseLang() {
  const stored = storage.get('lang');
  if (stored === 'fr' || stored === 'en') return stored;
  const preferred = text(navigator.language || 'fr').toLowerCase();
  return preferred.startsWith('en') ? 'en' : 'fr';
}

function replaceEmpty(p, html) {
  if (html === p.emptyHtml) return;
  const focused = ui.empty.contains(document.activeElement) ? document.activeElement.className : null;
  ui.empty.innerHTML = html;
  p.emptyHtml = html;
  syncPulses(ui.empty);
  // A button rewritten under the focus (a language switch) keeps it.
  const button = focused !== null &&
    (ui.empty.querySelector(`button[class="${focused}"]`) || ui.empty.querySelector('button'));
  if (button) button.focus({ preventScroll: true });
}

const search = () => ui.q.value.trim().toLowerCase();

// The positions that the search and the switch leave.
const matchingList = (p) => p.model.shownDevices(search(), ui.legacy.checked);

// The positions shown, in the order the view shows them: the devices, then
// the listed entries not found, once the whole list of devices has come.
// The entries not found are not devices and have no problems: "need
// attention" pressed leaves them out, and with "Only differences" as well it
// keeps the devices that both keep.
function shownList(p, matching = matchingList(p)) {
  const { model, sort } = p;
  const shown = p.attentionOnly ? model.needingAttention(matching) : matching;
  const ordered = p.view === 'table' && sort ? model.sortShown(shown, sort.key, sort.descending, texts(p)) : shown;
  model.compareWith(p.whole ? p.expected.entries() : null);
  const compared = model.comparison();
  if (!compared) return ordered;
  const kept = p.expected.onlyDifferences() ? ordered.filter((i) => compared.status[i] !== isFound) : ordered;
  return p.attentionOnly ? kept : kept.concat(model.shownMissing(search()));
}

// "N need attention", beside the count, when the search and the switch
// leave devices with problems (`matching`); pressed, it keeps only those in
// the list. The button is in the page only while it has a count to tell.
function drawAttention(p, matching) {
  const n = p.model.needingAttention(matching).length;
  if (n === 0) {
    if (ui.attention.firstChild) ui.attention.textContent = '';
    return;
  }
  let button = ui.attention.firstChild;
  if (!button) {
    button = document.createElement('button');
    button.type = 'button';
    button.className = 'attention';
    ui.attention.append(button);
  }
  setText(button, texts(p).attention(n));
  setAttribute(button, 'aria-pressed', String(p.attentionOnly));
}

function attentionClicked(p, event) {
  if (!event.target.closest || !event.target.closest('button.attention')) return;
  p.attentionOnly = !p.attentionOnly;
  render(p);
}

// Draws the list in the view chosen; the other view holds nothing.
function showList(p, shown) {
  const { view } = p;
  const tableShown = view === 'table' && shown.length > 0;
  ui.grid.hidden = view !== 'cards';
  ui.tableView.hidden = !tableShown;
  ui.main.classList.toggle('wide', tableShown);
  const listed = p.model.comparison() !== null;
  ui.table.classList.toggle('listed', listed);
  p.chooser.show(view === 'table');
  p.chooser.draw(listed);
  p.grid.show(view === 'cards' ? shown : [], viewOf(p));
  p.table.show(tableShown ? shown : [], p.sort, viewOf(p));
}

// The list holds no device at all, whatever the search and the switch.
const noneKnown = (p) => p.model.shownDevices('', true).length === 0;

const drawWindow = (p) => (p.view === 'table' ? p.table.drawWindow() : p.grid.drawWindow());

// The page's header height, below which the table's box fits the window (style.css).
function placeHeader() {
  document.documentElement.style.setProperty('--top', ui.top.offsetHeight + 'px');
}

function resized(p) {
  placeHeader();
  drawWindow(p);
}

function render(p) {
  const strings = texts(p);
  const { data, model } = p;
  // Nothing left to filter for: the whole list again.
  if (p.attentionOnly && !model.anyProblem()) p.attentionOnly = false;
  const matching = matchingList(p);
  const shown = shownList(p, matching);
  const scanning = data.scanning === true;
  const lastScan = num(data.lastScan);

  ui.scan.classList.toggle('busy', scanning);
  ui.scan.setAttribute('aria-busy', scanning ? 'true' : 'false');
  setText(ui.scanLabel, scanning ? strings.scanning : strings.scan);

  let online = 0;
  let offline = 0;
  for (const i of shown) {
    const d = model.device(i);
    if (d.online === true) online++;
    else if (d.missing !== true) offline++;
  }
  setText(ui.count, strings.found(online));
  setText(ui.offlineCount, offline > 0 ? strings.offlineCount(offline) : '');
  const compared = model.comparison();
  p.expected.draw(compared && compared.counts);
  drawAttention(p, matching);
  setText(ui.status, lastScan !== 0 ? strings.last(p.timeFormat.format(new Date(lastScan))) : '');
  const labels = Array.isArray(data.interfaces) ? data.interfaces.map(text) : [];
  setText(ui.foot, strings.ifaces(labels));

  ui.empty.hidden = shown.length > 0;
  // Nothing found at all (rather than all hidden): the network check may tell why.
  let note = !scanning && lastScan !== 0 && shown.length === 0 ? p.check.emptyNote() : '';
  if (note && !noneKnown(p)) note = '';
  replaceEmpty(p, shown.length > 0 ? '' : emptyState(strings, scanning, lastScan, ui.logo.outerHTML) + note);
  showList(p, shown);
}

// Applies what the poller says changed (see messages.js).
function received(p, message) {
  const m = JSON.parse(message);
  if (m.failed) return;
  // The tool answered: the health read may be due (healthpoll.js).
  if (m.same) {
    p.poller.polled(num(p.data.lastScan));
    return;
  }
  p.model.applyChanges(m);
  p.lookups.devicesChanged();
  if (m.partial) {
    showHead(p);
    return;
  }
  p.whole = true;
  p.poller.polled(num(m.lastScan));
  const cycleEnded = num(m.lastScan) !== num(p.data.lastScan);
  p.data = { scanning: m.scanning, lastScan: m.lastScan, interfaces: m.interfaces };
  if (cycleEnded) p.check.cycleEnded(noneKnown(p));
  // A scan cycle has ended: the added targets are asked again, so that
  // controllers there stay as current as those multicast DNS finds.
  const scanEnded = p.polledScanning && m.scanning !== true;
  p.polledScanning = m.scanning === true;
  if (scanEnded) p.panel.sweepTargets();
  render(p);
  // The search texts are made once the cards are drawn, ahead of a search.
  requestAnimationFrame(() => setTimeout(p.model.haystacks, 0));
}

// The head of the first document, while the rest is still coming: its
// cards, but nothing that needs the whole list (the count, the state of
// the scan, an empty list's message).
function showHead(p) {
  const shown = shownList(p);
  if (shown.length === 0) return;
  ui.empty.hidden = true;
  setText(ui.count, '');
  setText(ui.offlineCount, '');
  if (ui.attention.firstChild) ui.attention.textContent = '';
  showList(p, shown);
}

function applyLang(p) {
  const strings = texts(p);
  document.documentElement.lang = p.lang;
  for (const el of document.querySelectorAll('[data-t]')) setText(el, strings[el.getAttribute('data-t')]);
  ui.q.placeholder = strings.filter;
  ui.q.setAttribute('aria-label', strings.filter);
  ui.target.placeholder = strings.targetExample;
  ui.views.setAttribute('aria-label', strings.view);
  p.panel.drawSweep();
  p.check.draw();
  ui.lang.textContent = p.lang === 'fr' ? 'EN' : 'FR';
  ui.lang.lang = p.lang === 'fr' ? 'en' : 'fr';
  p.timeFormat = new Intl.DateTimeFormat(strings.locale, { timeStyle: 'medium' });
  p.identify.drawLine();
  render(p);
}

function scan(p) {
  p.data.scanning = true;
  // The next document replaces the local flag even when it is unchanged.
  p.poller.forget();
  render(p);
  fetch('/api/scan', { method: 'POST' }).catch(() => {});
}

function switchLang(p) {
  p.lang = p.lang === 'fr' ? 'en' : 'fr';
  storage.set('lang', p.lang);
  applyLang(p);
}

function legacyChanged(p) {
  storage.set('legacy', ui.legacy.checked ? '1' : '0');
  render(p);
}

function chooseView(p, chosen) {
  if (chosen === p.view) return;
  p.view = chosen;
  storage.set('view', p.view);
  drawViewSwitch(p);
  render(p);
}

function drawViewSwitch(p) {
  ui.viewCards.setAttribute('aria-pressed', String(p.view === 'cards'));
  ui.viewTable.setAttribute('aria-pressed', String(p.view === 'table'));
}

// A column header pressed, anywhere in its cell: sorts by it ascending, or
// turns its direction.
function sortClicked(p, event) {
  const cell = event.target.closest && event.target.closest('th');
  const button = cell && cell.querySelector('button.sort');
  if (!button) return;
  const key = button.getAttribute('data-key');
  p.sort = { key, descending: p.sort !== null && p.sort.key === key && !p.sort.descending };
  storage.set('sort', writeSort(p.sort));
  render(p);
}

// Downloads the list shown, in its order, as CSV in the page's language.
const exportCsv = (p) => exportList(p.model, shownList(p), texts(p));

function copyClicked(p, event) {
  const button = event.target.closest && event.target.closest('.copy');
  if (!button || !(ui.grid.contains(button) || ui.table.contains(button))) return;
  const ip = button.getAttribute('data-ip') || '';
  if (navigator.clipboard && navigator.clipboard.writeText) {
    try {
      navigator.clipboard.writeText(ip).catch(() => {});
    } catch (e) {
      // the toast is shown all the same
    }
  }
  setText(ui.toast, texts(p).copied);
  ui.toast.classList.add('show');
  setTimeout(() => ui.toast.classList.remove('show'), toastMs);
}

// The poller's source, which the build puts in the page beside this script.
const pollerSource = () => byId('pollerSource').textContent;

const page = createPage();
page.lang = chooseLang();
const on = (el, type, f, options) => el.addEventListener(type, (event) => f(page, event), options);
on(ui.scan, 'click', scan);
on(ui.lang, 'click', switchLang);
on(ui.q, 'input', render);
on(ui.legacy, 'change', legacyChanged);
on(ui.attention, 'click', attentionClicked);
on(ui.grid, 'click', copyClicked);
ui.grid.addEventListener('click', page.identify.clicked);
ui.table.addEventListener('click', page.identify.clicked);
on(ui.table, 'click', copyClicked);
on(ui.table.tHead, 'click', sortClicked);
on(ui.viewCards, 'click', (p) => chooseView(p, 'cards'));
on(ui.viewTable, 'click', (p) => chooseView(p, 'table'));
on(ui.exportCsv, 'click', exportCsv);
ui.listFile.addEventListener('change', page.expected.fileChosen);
ui.forgetList.addEventListener('click', page.expected.forget);
on(ui.onlyDiff, 'change', render);
ui.offer.addEventListener('click', page.panel.toggleSweep);
ui.empty.addEventListener('click', page.panel.emptyClicked);
ui.empty.addEventListener('click', page.check.emptyClicked);
ui.sweepNet.addEventListener('click', page.panel.sweepNetwork);
ui.sweepStop.addEventListener('click', page.panel.stopSweep);
ui.sweepAgain.addEventListener('click', page.panel.sweepAllAgain);
ui.targetForm.addEventListener('submit', page.panel.addTarget);
ui.target.addEventListener('input', page.panel.targetTyped);
ui.targets.addEventListener('click', page.panel.removeClicked);
on(window, 'scroll', drawWindow, { passive: true });
on(window, 'resize', resized);
ui.q.value = '';
ui.onlyDiff.checked = false;
ui.legacy.checked = storage.get('legacy') !== '0';
drawViewSwitch(page);
applyLang(page);
placeHeader();
page.poller = startPollers(pollerSource(), (message) => received(page, message), (read) => healthRead(page, read));
page.poller.poll();
page.poller.read();
page.panel.sweepTargets();
setInterval(() => page.poller.poll(), pollMs);
