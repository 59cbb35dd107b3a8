// Reads a list of controllers from a CSV file (no DOM): the page's own
// export in either language (with its byte-order mark, `;` or `,`, CR LF),
// or any spreadsheet's CSV whose header names a MAC, a name or an IP
// column. The bytes are the user's own file, but its values are still only
// text: they are shown through esc and written back through csvCell.
import { clean } from './text.js';

export const maxBytes = 2 * 1024 * 1024;
export const maxRows = 20000;

// Control characters that no text file a spreadsheet writes holds: a file
// with them is some other kind of file.
const binary = /[\x00-\x08\x0B\x0C\x0E-\x1F\x7F]/;

// The file's text: UTF-8 (with or without its mark), UTF-16 when it starts
// with that mark, else Windows-1252, which spreadsheets on Windows write
// when not asked for UTF-8.
export function decodeBytes(bytes) {
  if (bytes.length >= 2 && bytes[0] === 0xff && bytes[1] === 0xfe) return new TextDecoder('utf-16le').decode(bytes);
  if (bytes.length >= 2 && bytes[0] === 0xfe && bytes[1] === 0xff) return new TextDecoder('utf-16be').decode(bytes);
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch (e) {
    return new TextDecoder('windows-1252').decode(bytes);
  }
}

// The separator of the header line: the one of `;`, `,` and tab found most
// often outside quotes (`,` when it has none: a single column).
export function separatorOf(text) {
  const counts = { ';': 0, ',': 0, '\t': 0 };
  let quoted = false;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '"') quoted = !quoted;
    else if (!quoted && (c === '\n' || c === '\r')) break;
    else if (!quoted && c in counts) counts[c]++;
  }
  let best = ',';
  for (const s of [';', '\t']) if (counts[s] > counts[best]) best = s;
  return best;
}

// The records of CSV text as RFC 4180 reads them (quoted fields with doubled
// quotes, separators and line breaks inside), with CR LF or LF ends; blank
// lines are left out. Null when a quote is never closed.
export function parseCsv(text, separator) {
  const rows = [];
  let row = [];
  let field = '';
  let i = 0;
  const n = text.length;
  const endRow = () => {
    row.push(field);
    if (row.length > 1 || row[0] !== '') rows.push(row);
    row = [];
    field = '';
  };
  while (i < n) {
    const c = text[i];
    if (c === '"' && field === '') {
      // A quoted field runs to the quote that no second quote follows.
      let j = i + 1;
      for (;;) {
        const q = text.indexOf('"', j);
        if (q < 0) return null;
        field += text.slice(j, q);
        if (text[q + 1] === '"') {
          field += '"';
          j = q + 2;
        } else {
          i = q + 1;
          break;
        }
      }
      // What follows the closing quote up to the separator is kept as text.
      continue;
    }
    if (c === separator) {
      row.push(field);
      field = '';
      i++;
    } else if (c === '\n') {
      endRow();
      i++;
    } else if (c === '\r') {
      endRow();
      i += text[i + 1] === '\n' ? 2 : 1;
    } else {
      // Plain text up to the next character that ends it.
      let j = i + 1;
      while (j < n) {
        const d = text[j];
        if (d === separator || d === '\n' || d === '\r') break;
        j++;
      }
      field += text.slice(i, j);
      i = j;
    }
  }
  if (field !== '' || row.length > 0) endRow();
  return rows;
}

// A header as compared: lower case, without accents, spaces or punctuation.
export const headerKey = (h) => String(h).normalize('NFD').replace(/[\u0300-\u036f]/g, '').toLowerCase()
  .replace(/[^a-z0-9]+/g, '');

// The columns read, by the headers that name them in either language (as
// headerKey gives them); the page's own export names them Nom/Name, IP,
// MAC and Version.
export const listColumns = {
  mac: ['mac', 'macaddress', 'adressemac'],
  name: ['name', 'nom', 'devicename', 'nomdelappareil', 'device', 'appareil', 'controller', 'controleur'],
  ip: ['ip', 'ipaddress', 'adresseip', 'ipv4', 'address', 'adresse'],
  version: ['version', 'firmware', 'firmwareversion', 'micrologiciel', 'versiondumicrologiciel'],
};

// The export writes a cell that looks like a formula with a leading "'";
// read back, the value is the device's own.
const formulaStart = /^'[=+\-@\t\r]/;
const unquote = (v) => (formulaStart.test(v) ? v.slice(1) : v);

// A spreadsheet saved with a title, a date or a blank line above its table:
// its header is looked for in this many first lines.
export const headerLines = 10;

// Where each column read is in the fields of `line` (-1: absent), or null
// when the line names none of MAC, name and IP.
function headerAt(line) {
  const header = line.map(headerKey);
  const at = {};
  for (const [column, names] of Object.entries(listColumns)) at[column] = header.findIndex((h) => names.includes(h));
  return at.mac < 0 && at.name < 0 && at.ip < 0 ? null : at;
}

// The first of the first headerLines lines that reads as a header:
// { at, start: where that line begins in `body`, separator }, or null.
function findHeader(body) {
  let start = 0;
  for (let k = 0; k < headerLines && start < body.length; k++) {
    const end = body.slice(start).search(/\r\n|\n|\r/);
    const lineEnd = end < 0 ? body.length : start + end;
    const separator = separatorOf(body.slice(start, lineEnd));
    const fields = parseCsv(body.slice(start, lineEnd), separator);
    const at = fields && fields.length > 0 ? headerAt(fields[0]) : null;
    if (at) return { at, start, separator };
    if (end < 0) break;
    start = lineEnd + (body.startsWith('\r\n', lineEnd) ? 2 : 1);
  }
  return null;
}

// The entries of a list file's text: { entries: [{ name, ip, mac, version }] }
// in the file's order, or { error } with the key of its message: 'empty',
// 'notCsv', 'noColumn' or 'tooMany'. The lines above the header (a title)
// are left out.
export function readList(text) {
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  if (body.trim() === '') return { error: 'empty' };
  if (binary.test(body)) return { error: 'notCsv' };
  const found = findHeader(body);
  if (!found) return { error: parseCsv(body, separatorOf(body)) === null ? 'notCsv' : 'noColumn' };
  const { at, start, separator } = found;
  const rows = parseCsv(body.slice(start), separator);
  if (rows === null) return { error: 'notCsv' };
  if (rows.length - 1 > maxRows) return { error: 'tooMany' };
  const value = (row, column) => (at[column] < 0 || at[column] >= row.length ? '' : unquote(row[at[column]].trim()));
  const entries = [];
  for (let r = 1; r < rows.length; r++) {
    const row = rows[r];
    const entry = { name: clean(value(row, 'name')), ip: value(row, 'ip'), mac: value(row, 'mac'),
      version: value(row, 'version') };
    if (entry.name || entry.ip || entry.mac) entries.push(entry);
  }
  return { entries };
}
