// The list of the controllers expected on the site: a CSV file that the user
// opens ("Compare with a list…"), read here in the browser and kept in local
// storage, one list at a time, until "Forget the list"; nothing of it goes
// to the tool. A file that cannot serve says why and leaves the kept list
// as it was. The comparison itself is compare.js's, drawn by the list.
import { readStored, writeStored } from './compare.js';
import { decodeBytes, maxBytes, maxRows, readList } from './csvread.js';
import { setText } from './dom.js';
import { storage } from './storage.js';

const listKey = 'expected';

// The list file's entries, or { error } with the key of its message.
export async function readListFile(file) {
  if (file.size > maxBytes) return { error: 'tooLarge' };
  let bytes;
  try {
    bytes = new Uint8Array(await file.arrayBuffer());
  } catch (e) {
    return { error: 'unreadable' };
  }
  return readList(decodeBytes(bytes));
}

// `ui`: the elements; `strings()`: the string table shown; `changed()`:
// the list or the switch changed, to draw the page again.
export function createExpected(ui, strings, changed) {
  let entries = readStored(storage.get(listKey), maxRows);
  let error = null;   // the key of the last file's message, until the next file or the list is forgotten

  async function fileChosen() {
    const file = ui.listFile.files && ui.listFile.files[0];
    if (!file) return;
    const read = await readListFile(file);
    // The same file chosen again is read again.
    ui.listFile.value = '';
    if (read.error) {
      error = read.error;
    } else {
      error = null;
      entries = read.entries;
      storage.set(listKey, writeStored(entries));
    }
    changed();
  }

  function forget() {
    entries = null;
    error = null;
    ui.onlyDiff.checked = false;
    storage.remove(listKey);
    changed();
    ui.listFile.focus();
  }

  // The summary of `counts` (compare.js; null while the comparison waits
  // for the whole list of devices) and the last file's message.
  function draw(counts) {
    const t = strings();
    const loaded = entries !== null;
    ui.compare.hidden = !loaded && !error;
    ui.compareSummary.hidden = ui.compareTools.hidden = !loaded;
    setText(ui.compareSummary, loaded && counts ? t.compareSummary(counts) : '');
    setText(ui.compareError, error ? t.listErrors[error] + (loaded ? ' ' + t.listKept : '') : '');
  }

  return {
    entries: () => entries,
    onlyDifferences: () => entries !== null && ui.onlyDiff.checked,
    fileChosen,
    forget,
    draw,
  };
}
