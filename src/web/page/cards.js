// A device's card and the empty state, as mark-up (no DOM here): which detail
// rows a card has, their texts, and the card's shape that the list's layout
// estimates its height from. The poller computes shapes with it too.
import { listedMark, missingCard } from './compare.js';
import { identifyButton } from './identify.js';
import { clean, esc, legacyHost, num, portText, text } from './text.js';

// The detail rows of a device's card, in order, by their label in the
// string table ('via' is the "found by address" row).
function detailRows(d) {
  const rows = ['ip'];
  const host = text(d.host);
  if (host && !legacyHost.test(host)) rows.push('host');
  else if (d.byAddress === true) rows.push('via');
  if (text(d.version)) rows.push('ver');
  if (num(d.leds) !== 0) rows.push('leds');
  if (text(d.mac)) rows.push('mac');
  return rows;
}

// Each row's value, as mark-up.
const rowValue = {
  ip: (d, t) => (text(d.ip) ? esc(d.ip) : '<span class="pulse">' + t.pending + '</span>') + portText(d),
  host: (d) => esc(d.host),
  via: (d, t) => t.byAddress,
  ver: (d) => esc(d.version),
  leds: (d) => esc(d.leds),
  mac: (d) => esc(d.mac),
};

// The card's detail rows (bits 1-3) and whether it has the actions row
// (bit 0), for the list's estimate of its height; the list adds noteShape
// for a card with the line of its problems.
export const noteShape = 16;

export function cardShape(d) {
  return (detailRows(d).length << 1) | (text(d.ip) ? 1 : 0);
}

export function cardClass(d) {
  if (d.missing === true) return 'card off missing';
  return d.online === true ? 'card' : 'card off';
}

// The kind of firmware a device runs, as its badge names it.
export const kindText = (d, t) => (d.service === 'wled' ? t.badgeOld : 'Corvalite 2.0');

export const badgeText = (d, t) => kindText(d, t) + (d.online === true ? '' : ' · ' + t.offline);

// `outdated`: the device runs older firmware than the newest of its kind
// online; its version row then carries the tag, drawn by the style sheet
// from data-tag so that the row's text stays the version's own. `listed`:
// the list's values of the fields that changed since (compare.js), or null.
// `note`: the line of the device's problems (text), under its rows; none
// when ''.
export function cardInner(d, t, outdated = false, listed = null, note = '') {
  if (d.missing === true) return missingCard(d, t);
  const name = esc(clean(d.name));
  const was = (key) => (listed && listed[key] !== undefined ? listedMark(listed[key], t) : '');
  const ip = text(d.ip);
  const legacy = d.service === 'wled';
  const badge = badgeText(d, t);

  let html = '<div class="head"><span class="dot"></span>' +
    '<h2 class="name" title="' + name + '">' + name + '</h2>' + was('name') +
    '<span class="badge' + (legacy ? ' old' : '') + '">' + badge + '</span></div><dl class="rows">';
  for (const key of detailRows(d)) {
    let attributes = key === 'via' ? ' class="plain"' : '';
    if (key === 'ver' && outdated) attributes = ' class="outdated" data-tag="' + t.outdated + '"';
    const mark = key === 'ip' ? was('ip') : key === 'ver' ? was('version') : '';
    html += '<dt>' + t[key] + '</dt><dd' + attributes + '>' + rowValue[key](d, t) + mark + '</dd>';
  }
  html += '</dl>' + (note ? '<p class="note">' + esc(note) + '</p>' : '') + '<div class="actions">';
  if (ip) {
    html += '<a class="btn primary small" href="http://' + esc(ip) + portText(d) + '/" target="_blank" rel="noopener noreferrer">' +
      t.open + '</a><button class="btn small copy" type="button" data-ip="' + esc(ip) + '">' + t.copy + '</button>' + identifyButton(d, t, 'card');
  }
  return html + '</div>';
}

// The list's place when it shows no card: still searching, or found nothing
// (with tips and the offer of the search by address). `logo` is the logo's
// mark-up.
export function emptyState(t, scanning, lastScan, logo) {
  const searching = scanning || lastScan === 0;
  let html = logo.replace('class="logo"', scanning ? 'class="logo pulse"' : 'class="logo"');
  html += '<h2>' + (searching ? t.searchingTitle : t.noneTitle) + '</h2>';
  if (!searching) {
    html += '<ul>' + t.tips.map((tip) => '<li>' + tip + '</li>').join('') + '</ul>' +
      '<p><button class="offer" type="button" aria-controls="netCheck sweep">' + t.offer + '</button></p>';
  }
  return html;
}
