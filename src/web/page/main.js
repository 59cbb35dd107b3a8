// The page's entry and wiring: finds the elements, starts the poller (in a
// worker when the browser allows one), draws the header, the count, the
// empty state and the list (as cards or as a table) from what it says, and
// connects the controls.
import { emptyState } from './cards.js';
import { isFound, withListColumn } from './compare.js';
import { readSort, writeSort } from './columns.js';
import { csvFileName, csvRecords, csvText } from './csv.js';
import { setAttribute, setText } from './dom.js';
import { createExpected } from './expected.js';
import { createIdentify } from './identify.js';
import { readHealth, unpackHealth } from './health.js';
import { healthPoller } from './healthpoll.js';
import { createList, syncPulses } from './list.js';
import { createNetworkCheck } from './netcheck.js';
import { devicesPoller } from './poller.js';
import { storage } from './storage.js';
import { strings } from './strings.js';
import { createSweepPanel } from './sweep.js';
import { createTable } from './table.js';
import { num, text } from './text.js';

const pollMs = 1500;
const toastMs = 1400;

const byId = (id) => document.getElementById(id);
const ui = {
  top: document.querySelector('.top'),
  main: document.querySelector('main'),
  logo: document.querySelector('.top .logo'),
  status: byId('status'),
  lang: byId('lang'),
  scan: byId('scan'),
  scanLabel: byId('scanLabel'),
  q: byId('q'),
  legacy: byId('legacy'),
  count: byId('count'),
  attention: byId('attention'),
  grid: byId('grid'),
  empty: byId('empty'),
  foot: byId('foot'),
  toast: byId('toast'),
  offer: byId('offer'),
  sweep: byId('sweep'),
  sweepNet: byId('sweepNet'),
  sweepResult: byId('sweepResult'),
  targetForm: byId('targetForm'),
  target: byId('target'),
  addTarget: byId('addTarget'),
  targetError: byId('targetError'),
  targetsNote: byId('targetsNote'),
  targets: byId('targets'),
  netCheck: byId('netCheck'),
  netTitle: byId('netTitle'),
  netFindings: byId('netFindings'),
  netSeenTitle: byId('netSeenTitle'),
  netSeen: byId('netSeen'),
  views: byId('views'),
  viewCards: byId('viewCards'),
  viewTable: byId('viewTable'),
  exportCsv: byId('exportCsv'),
  tableView: byId('tableView'),
  table: byId('table'),
  listFile: byId('listFile'),
  compare: byId('compare'),
  compareSummary: byId('compareSummary'),
  compareTools: byId('compareTools'),
  onlyDiff: byId('onlyDiff'),
  forgetList: byId('forgetList'),
  compareError: byId('compareError'),
};

let lang = 'fr';
let data = { scanning: true, lastScan: 0, interfaces: null };
let whole = false;            // false until a whole document has come: the list's length is not known
let polledScanning = false;   // "scanning" in the last document received
let timeFormat = null;
let emptyHtml = null;
let poller = null;
let view = storage.get('view') === 'table' ? 'table' : 'cards';
let sort = readSort(storage.get('sort'));   // the table's column and direction; null: the list's own order
let health = readHealth(null);  // the last health document read (health.js)
let attentionOnly = false;      // the list shows only the devices that need attention

const t = () => strings[lang];
const list = createList(ui.grid, () => ({ t: t(), whole, health }));
const table = createTable(ui.table, () => ({ t: t(), whole }), list);
const panel = createSweepPanel(ui, t, () => poller.poll(), (open) => check.shown(open));
const check = createNetworkCheck(ui, t, () => render(), () => panel.showSweep(true));
const expected = createExpected(ui, t, () => render());

// A new health document read.
function healthRead(read) {
  health = read;
  // Before the whole list has come, only its head is drawn.
  if (whole) render();
  else showHead();
}

// The poller's source, which the build puts in the page beside this script.
const pollerSource = () => byId('pollerSource').textContent;

// The pollers of the devices and the health documents: { poll, forget }
// (devicesPoller) and { read, scanned } (healthPoller). Each document is
// read and parsed in the worker, which hands the health read over packed.
function startPoller() {
  const address = new URL('/api/devices', window.location.href).href;
  const healthAddress = new URL('/api/health', window.location.href).href;
  const pageHealth = () => healthPoller(healthAddress, (doc) => healthRead(readHealth(doc)));
  let worker = null;
  try {
    worker = new Worker(URL.createObjectURL(new Blob([pollerSource()], { type: 'text/javascript' })));
  } catch (e) {
    worker = null;
  }
  if (!worker) return { ...devicesPoller(address, received), ...pageHealth() };
  let working = false;
  let fallback = null;
  let healthFallback = null;
  worker.onmessage = (e) => {
    working = true;
    received(e.data);
  };
  // A worker that cannot start: the page polls on its own thread.
  worker.onerror = () => {
    if (working || fallback) return;
    fallback = devicesPoller(address, received);
    healthFallback = pageHealth();
    fallback.poll();
    healthFallback.read();
  };
  worker.postMessage(address);
  const healthChannel = new MessageChannel();
  healthChannel.port1.onmessage = (e) => healthRead(unpackHealth(e.data));
  worker.postMessage({ health: healthAddress, port: healthChannel.port2 }, [healthChannel.port2]);
  return {
    poll: () => (fallback ? fallback.poll() : worker.postMessage('poll')),
    forget: () => (fallback ? fallback.forget() : worker.postMessage('forget')),
    read: () => (healthFallback ? healthFallback.read() : worker.postMessage('health')),
    scanned: (lastScan) => (healthFallback ? healthFallback.scanned(lastScan)
      : worker.postMessage({ scanned: lastScan })),
  };
}

function chooseLang() {
  const stored = storage.get('lang');
  if (stored === 'fr' || stored === 'en') return stored;
  const preferred = text(navigator.language || 'fr').toLowerCase();
  return preferred.startsWith('en') ? 'en' : 'fr';
}

function replaceEmpty(html) {
  if (html === emptyHtml) return;
  const focused = ui.empty.contains(document.activeElement) ? document.activeElement.className : null;
  ui.empty.innerHTML = html;
  emptyHtml = html;
  syncPulses(ui.empty);
  // A button rewritten under the focus (a language switch) keeps it.
  const button = focused !== null &&
    (ui.empty.querySelector(`button[class="${focused}"]`) || ui.empty.querySelector('button'));
  if (button) button.focus({ preventScroll: true });
}

const search = () => ui.q.value.trim().toLowerCase();

// The positions that the search and the switch leave.
const matchingList = () => list.shownDevices(search(), ui.legacy.checked);

// The positions shown, in the order the view shows them: the devices, then
// the listed entries not found, once the whole list of devices has come.
// The entries not found are not devices and have no problems: "need
// attention" pressed leaves them out, and with "Only differences" as well it
// keeps the devices that both keep.
function shownList(matching = matchingList()) {
  const shown = attentionOnly ? list.needingAttention(matching) : matching;
  const ordered = view === 'table' && sort ? list.sortShown(shown, sort.key, sort.descending, t()) : shown;
  list.compareWith(whole ? expected.entries() : null);
  const compared = list.comparison();
  if (!compared) return ordered;
  const kept = expected.onlyDifferences() ? ordered.filter((i) => compared.status[i] !== isFound) : ordered;
  return attentionOnly ? kept : kept.concat(list.shownMissing(search()));
}

// "N need attention", beside the count, when the search and the switch
// leave devices with problems (`matching`); pressed, it keeps only those in
// the list. The button is in the page only while it has a count to tell.
function drawAttention(matching) {
  const n = list.needingAttention(matching).length;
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
  setText(button, t().attention(n));
  setAttribute(button, 'aria-pressed', String(attentionOnly));
}

function attentionClicked(event) {
  if (!event.target.closest || !event.target.closest('button.attention')) return;
  attentionOnly = !attentionOnly;
  render();
}

// Draws the list in the view chosen; the other view holds nothing.
function showList(shown) {
  const tableShown = view === 'table' && shown.length > 0;
  ui.grid.hidden = view !== 'cards';
  ui.tableView.hidden = !tableShown;
  ui.main.classList.toggle('wide', tableShown);
  if (view === 'cards') list.show(shown);
  else list.show([]);
  table.show(tableShown ? shown : [], sort);
}

// The list holds no device at all, whatever the search and the switch.
const noneKnown = () => list.shownDevices('', true).length === 0;

const drawWindow = () => (view === 'table' ? table.drawWindow() : list.drawWindow());

// The page's header height, where the table's header row stays (style.css).
function placeHeader() {
  document.documentElement.style.setProperty('--top', ui.top.offsetHeight + 'px');
}

function resized() {
  placeHeader();
  drawWindow();
}

function render() {
  const strings = t();
  // Nothing left to filter for: the whole list again.
  if (attentionOnly && health.attention.size === 0) attentionOnly = false;
  const matching = matchingList();
  const shown = shownList(matching);
  const scanning = data.scanning === true;
  const lastScan = num(data.lastScan);

  ui.scan.classList.toggle('busy', scanning);
  ui.scan.setAttribute('aria-busy', scanning ? 'true' : 'false');
  setText(ui.scanLabel, scanning ? strings.scanning : strings.scan);

  let online = 0;
  for (const i of shown) if (list.device(i).online === true) online++;
  setText(ui.count, strings.found(online));
  const compared = list.comparison();
  expected.draw(compared && compared.counts);
  drawAttention(matching);
  setText(ui.status, lastScan !== 0 ? strings.last(timeFormat.format(new Date(lastScan))) : '');
  const labels = Array.isArray(data.interfaces) ? data.interfaces.map(text) : [];
  setText(ui.foot, strings.ifaces(labels));

  ui.empty.hidden = shown.length > 0;
  // Nothing found at all (rather than all hidden): the network check may tell why.
  let note = !scanning && lastScan !== 0 && shown.length === 0 ? check.emptyNote() : '';
  if (note && !noneKnown()) note = '';
  replaceEmpty(shown.length > 0 ? '' : emptyState(strings, scanning, lastScan, ui.logo.outerHTML) + note);
  showList(shown);
}

// Applies what the poller says changed (see devicesPoller).
function received(message) {
  const m = JSON.parse(message);
  if (m.failed || m.same) return;
  list.applyChanges(m);
  if (m.partial) {
    showHead();
    return;
  }
  whole = true;
  poller.scanned(num(m.lastScan));
  const cycleEnded = num(m.lastScan) !== num(data.lastScan);
  data = { scanning: m.scanning, lastScan: m.lastScan, interfaces: m.interfaces };
  if (cycleEnded) check.cycleEnded(noneKnown());
  // A scan cycle has ended: the added targets are asked again, so that
  // controllers there stay as current as those multicast DNS finds.
  const scanEnded = polledScanning && m.scanning !== true;
  polledScanning = m.scanning === true;
  if (scanEnded) panel.sweepTargets();
  render();
  // The search texts are made once the cards are drawn, ahead of a search.
  requestAnimationFrame(() => setTimeout(list.haystacks, 0));
}

// The head of the first document, while the rest is still coming: its
// cards, but nothing that needs the whole list (the count, the state of
// the scan, an empty list's message).
function showHead() {
  const shown = shownList();
  if (shown.length === 0) return;
  ui.empty.hidden = true;
  setText(ui.count, '');
  if (ui.attention.firstChild) ui.attention.textContent = '';
  showList(shown);
}

function applyLang() {
  const strings = t();
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll('[data-t]')) setText(el, strings[el.getAttribute('data-t')]);
  ui.q.placeholder = strings.filter;
  ui.q.setAttribute('aria-label', strings.filter);
  ui.target.placeholder = strings.targetExample;
  ui.views.setAttribute('aria-label', strings.view);
  panel.drawSweep();
  check.draw();
  ui.lang.textContent = lang === 'fr' ? 'EN' : 'FR';
  ui.lang.lang = lang === 'fr' ? 'en' : 'fr';
  timeFormat = new Intl.DateTimeFormat(strings.locale, { timeStyle: 'medium' });
  identify.drawLine();
  render();
}

function scan() {
  data.scanning = true;
  // The next document replaces the local flag even when it is unchanged.
  poller.forget();
  render();
  fetch('/api/scan', { method: 'POST' }).catch(() => {});
}

function switchLang() {
  lang = lang === 'fr' ? 'en' : 'fr';
  storage.set('lang', lang);
  applyLang();
}

function legacyChanged() {
  storage.set('legacy', ui.legacy.checked ? '1' : '0');
  render();
}

function chooseView(chosen) {
  if (chosen === view) return;
  view = chosen;
  storage.set('view', view);
  drawViewSwitch();
  render();
}

function drawViewSwitch() {
  ui.viewCards.setAttribute('aria-pressed', String(view === 'cards'));
  ui.viewTable.setAttribute('aria-pressed', String(view === 'table'));
}

// A column header pressed, anywhere in its cell: sorts by it ascending, or
// turns its direction.
function sortClicked(event) {
  const cell = event.target.closest && event.target.closest('th');
  const button = cell && cell.querySelector('button.sort');
  if (!button) return;
  const key = button.getAttribute('data-key');
  sort = { key, descending: sort !== null && sort.key === key && !sort.descending };
  storage.set('sort', writeSort(sort));
  render();
}

// Downloads the list shown, in its order, as CSV in the page's language.
function exportCsv() {
  const strings = t();
  const all = shownList();
  // The listed entries not found are not devices: they get rows of their own.
  const shown = all.filter((i) => i < list.count());
  let records = csvRecords(shown.map(list.device), strings, (d, i) => list.outdated(shown[i]),
    (d, i) => list.health(shown[i]));
  const compared = list.comparison();
  if (compared) {
    const missing = all.slice(shown.length).map(list.device);
    records = withListColumn(records, (r) => compared.status[shown[r - 1]], missing, strings);
  }
  const blob = new Blob([csvText(records, strings.csvSeparator)], { type: 'text/csv;charset=utf-8' });
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = csvFileName(new Date());
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 0);
}

function copyClicked(event) {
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
  setText(ui.toast, t().copied);
  ui.toast.classList.add('show');
  setTimeout(() => ui.toast.classList.remove('show'), toastMs);
}

const identify = createIdentify(byId('identifyLine'), t, render);
lang = chooseLang();
ui.scan.addEventListener('click', scan);
ui.lang.addEventListener('click', switchLang);
ui.q.addEventListener('input', render);
ui.legacy.addEventListener('change', legacyChanged);
ui.attention.addEventListener('click', attentionClicked);
ui.grid.addEventListener('click', copyClicked);
ui.grid.addEventListener('click', identify.clicked);
ui.table.addEventListener('click', identify.clicked);
ui.table.addEventListener('click', copyClicked);
ui.table.tHead.addEventListener('click', sortClicked);
ui.viewCards.addEventListener('click', () => chooseView('cards'));
ui.viewTable.addEventListener('click', () => chooseView('table'));
ui.exportCsv.addEventListener('click', exportCsv);
ui.listFile.addEventListener('change', expected.fileChosen);
ui.forgetList.addEventListener('click', expected.forget);
ui.onlyDiff.addEventListener('change', render);
ui.offer.addEventListener('click', panel.toggleSweep);
ui.empty.addEventListener('click', panel.emptyClicked);
ui.empty.addEventListener('click', check.emptyClicked);
ui.sweepNet.addEventListener('click', panel.sweepNetwork);
ui.targetForm.addEventListener('submit', panel.addTarget);
ui.target.addEventListener('input', panel.targetTyped);
ui.targets.addEventListener('click', panel.removeClicked);
window.addEventListener('scroll', drawWindow, { passive: true });
window.addEventListener('resize', resized);
ui.q.value = '';
ui.onlyDiff.checked = false;
ui.legacy.checked = storage.get('legacy') !== '0';
drawViewSwitch();
applyLang();
placeHeader();
poller = startPoller();
poller.poll();
poller.read();
panel.sweepTargets();
setInterval(() => poller.poll(), pollMs);
