// The folders of a backup's zip (no DOM): one per controller, named from its
// shown name and the last six hex digits of its MAC, e.g. "Salle 3 plafond
// (0B1C2D)". A controller names itself, so the name is untrusted: what a
// file system or an unzipping tool could take for a path, a device, a
// hidden file or a control goes, and what is left stays readable.
import { clean, text } from './text.js';

// Longest folder name, in characters: far within every file system's limit
// once a file name is added, and short enough to read in a file manager.
export const folderMax = 64;

// What a zip holds beside the folders: no folder may take its name.
export const manifestName = 'manifest.csv';

// Windows refuses these as names (and as the part before a dot), in any case.
const reserved = /^(con|prn|aux|nul|conin\$|conout\$|com[0-9¹²³]|lpt[0-9¹²³])$/i;
// Controls, line and paragraph separators, and the marks that reorder text
// on screen (so that a name cannot show other than it is).
const controls = /[\p{Cc}\u2028\u2029\u200e\u200f\u202a-\u202e\u2066-\u2069]/gu;
// Path separators and what Windows refuses in a name.
const refused = /[<>:"/\\|?*]/g;

const chars = (s) => Array.from(s);

// Leading dots and spaces, trailing dots and spaces.
const trimEnds = (s) => s.replace(/^[\s.]+/u, '').replace(/[\s.]+$/u, '');

// The shown name made safe, before the MAC: '' when nothing is left.
export function safeName(name) {
  let s = clean(text(name)).normalize('NFC');
  s = s.replace(controls, ' ').replace(refused, ' ');
  // ".." is a step up in a path; one dot between words is harmless.
  s = s.replace(/\.{2,}/g, '.');
  s = s.replace(/\s+/gu, ' ');
  s = trimEnds(s);
  const stem = s.split('.')[0].trim();
  if (reserved.test(stem)) s = '_' + s;
  return s;
}

// The last six hex digits of a MAC, upper-cased; '' without six.
export function macTail(mac) {
  const hex = text(mac).replace(/[^0-9a-f]/gi, '');
  return hex.length >= 6 ? hex.slice(-6).toUpperCase() : '';
}

// `base` cut to `room` characters, without a dot or a space at its end.
function fit(base, room) {
  const cut = chars(base);
  return cut.length <= room ? base : trimEnds(cut.slice(0, room).join(''));
}

// The folder of each device of `devices` ({ name, mac, ip }), in order:
// each distinct from the others and from the manifest, without regard to
// case (as Windows and macOS compare names).
export function folderNames(devices) {
  const taken = new Set([manifestName]);
  return devices.map((d) => {
    const base = safeName(d.name) || safeName(d.ip) || 'controller';
    const tail = macTail(d.mac);
    for (let n = 1; ; n++) {
      const extra = (tail ? ' (' + tail + ')' : '') + (n > 1 ? ' (' + n + ')' : '');
      const folder = fit(base, folderMax - chars(extra).length) + extra;
      const key = folder.toLowerCase();
      if (!taken.has(key)) {
        taken.add(key);
        return folder;
      }
    }
  });
}
