// The page's entry and wiring: finds the elements, starts the poller (in a
// worker when the browser allows one), draws the header, the count, the
// empty state and the list from what it says, and connects the controls.
import { emptyState } from './cards.js';
import { setText } from './dom.js';
import { createList, syncPulses } from './list.js';
import { devicesPoller } from './poller.js';
import { storage } from './storage.js';
import { strings } from './strings.js';
import { createSweepPanel } from './sweep.js';
import { num, text } from './text.js';

const pollMs = 1500;
const toastMs = 1400;

const byId = (id) => document.getElementById(id);
const ui = {
  logo: document.querySelector('.top .logo'),
  status: byId('status'),
  lang: byId('lang'),
  scan: byId('scan'),
  scanLabel: byId('scanLabel'),
  q: byId('q'),
  legacy: byId('legacy'),
  count: byId('count'),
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
};

let lang = 'fr';
let data = { scanning: true, lastScan: 0, interfaces: null };
let whole = false;            // false until a whole document has come: the list's length is not known
let polledScanning = false;   // "scanning" in the last document received
let timeFormat = null;
let emptyHtml = null;
let poller = null;

const t = () => strings[lang];
const list = createList(ui.grid, () => ({ t: t(), whole }));
const panel = createSweepPanel(ui, t, () => poller.poll());

// The poller's source, which the build puts in the page beside this script.
const pollerSource = () => byId('pollerSource').textContent;

function startPoller() {
  const address = new URL('/api/devices', window.location.href).href;
  let worker = null;
  try {
    worker = new Worker(URL.createObjectURL(new Blob([pollerSource()], { type: 'text/javascript' })));
  } catch (e) {
    worker = null;
  }
  if (!worker) return devicesPoller(address, received);
  let working = false;
  let fallback = null;
  worker.onmessage = (e) => {
    working = true;
    received(e.data);
  };
  // A worker that cannot start: the page polls on its own thread.
  worker.onerror = () => {
    if (working || fallback) return;
    fallback = devicesPoller(address, received);
    fallback.poll();
  };
  worker.postMessage(address);
  return {
    poll: () => (fallback ? fallback.poll() : worker.postMessage('poll')),
    forget: () => (fallback ? fallback.forget() : worker.postMessage('forget')),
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
  const hadFocus = ui.empty.contains(document.activeElement);
  ui.empty.innerHTML = html;
  emptyHtml = html;
  syncPulses(ui.empty);
  // The offer rewritten under the focus (a language switch) keeps it.
  const offer = hadFocus && ui.empty.querySelector('button');
  if (offer) offer.focus({ preventScroll: true });
}

const search = () => ui.q.value.trim().toLowerCase();

function render() {
  const strings = t();
  const shown = list.shownDevices(search(), ui.legacy.checked);
  const scanning = data.scanning === true;
  const lastScan = num(data.lastScan);

  ui.scan.classList.toggle('busy', scanning);
  ui.scan.setAttribute('aria-busy', scanning ? 'true' : 'false');
  setText(ui.scanLabel, scanning ? strings.scanning : strings.scan);

  let online = 0;
  for (const i of shown) if (list.device(i).online === true) online++;
  setText(ui.count, strings.found(online));
  setText(ui.status, lastScan !== 0 ? strings.last(timeFormat.format(new Date(lastScan))) : '');
  const labels = Array.isArray(data.interfaces) ? data.interfaces.map(text) : [];
  setText(ui.foot, strings.ifaces(labels));

  ui.empty.hidden = shown.length > 0;
  replaceEmpty(shown.length > 0 ? '' : emptyState(strings, scanning, lastScan, ui.logo.outerHTML));
  list.show(shown);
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
  data = { scanning: m.scanning, lastScan: m.lastScan, interfaces: m.interfaces };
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
  const shown = list.shownDevices(search(), ui.legacy.checked);
  if (shown.length === 0) return;
  ui.empty.hidden = true;
  setText(ui.count, '');
  list.show(shown);
}

function applyLang() {
  const strings = t();
  document.documentElement.lang = lang;
  for (const el of document.querySelectorAll('[data-t]')) setText(el, strings[el.getAttribute('data-t')]);
  ui.q.placeholder = strings.filter;
  ui.q.setAttribute('aria-label', strings.filter);
  ui.target.placeholder = strings.targetExample;
  panel.drawSweep();
  ui.lang.textContent = lang === 'fr' ? 'EN' : 'FR';
  ui.lang.lang = lang === 'fr' ? 'en' : 'fr';
  timeFormat = new Intl.DateTimeFormat(strings.locale, { timeStyle: 'medium' });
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

function copyClicked(event) {
  const button = event.target.closest && event.target.closest('.copy');
  if (!button || !ui.grid.contains(button)) return;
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

lang = chooseLang();
ui.scan.addEventListener('click', scan);
ui.lang.addEventListener('click', switchLang);
ui.q.addEventListener('input', render);
ui.legacy.addEventListener('change', legacyChanged);
ui.grid.addEventListener('click', copyClicked);
ui.offer.addEventListener('click', panel.toggleSweep);
ui.empty.addEventListener('click', panel.emptyClicked);
ui.sweepNet.addEventListener('click', panel.sweepNetwork);
ui.targetForm.addEventListener('submit', panel.addTarget);
ui.target.addEventListener('input', panel.targetTyped);
ui.targets.addEventListener('click', panel.removeClicked);
window.addEventListener('scroll', list.drawWindow, { passive: true });
window.addEventListener('resize', list.drawWindow);
ui.q.value = '';
ui.legacy.checked = storage.get('legacy') !== '0';
applyLang();
poller = startPoller();
poller.poll();
panel.sweepTargets();
setInterval(() => poller.poll(), pollMs);
