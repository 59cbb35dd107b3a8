// "Export CSV": the list shown, in its order, downloaded as CSV in the
// page's language, with the list's column when a list is compared.
import { withListColumn } from './compare.js';
import { csvFileName, csvRecords, csvText } from './csv.js';

// `model` the list's model, `all` the positions shown (the listed entries
// not found after the devices), `t` the string table shown.
export function exportList(model, all, t) {
  // The listed entries not found are not devices: they get rows of their own.
  const shown = all.filter((i) => i < model.count());
  let records = csvRecords(shown.map(model.device), t, (d, i) => model.outdated(shown[i]),
    (d, i) => model.health(shown[i]));
  const compared = model.comparison();
  if (compared) {
    const missing = all.slice(shown.length).map(model.device);
    records = withListColumn(records, (r) => compared.status[shown[r - 1]], missing, t);
  }
  download(new Blob([csvText(records, t.csvSeparator)], { type: 'text/csv;charset=utf-8' }), csvFileName(new Date()));
}

// Has the browser save `blob` as `name` (the backup's zip too).
export function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 0);
}
