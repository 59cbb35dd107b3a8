// The page's shown name and MAC key against the tables of cases that the
// tool's own tests run too (tests/unit/health_names_test.cpp): one
// definition in both languages.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { compareList, macKey } from '../../src/web/page/compare.js';
import { clean } from '../../src/web/page/text.js';

const table = (file) => JSON.parse(fs.readFileSync(new URL('../data/' + file, import.meta.url)));

test('every name of the shared table is shown as the tool shows it', () => {
  const { cases } = table('shown_names.json');
  assert.ok(cases.length > 0);
  for (const c of cases) assert.equal(clean(c.name), c.shown, JSON.stringify(c));
});

test('every MAC of the shared table has the tool\'s key', () => {
  const { cases } = table('mac_keys.json');
  assert.ok(cases.length > 0);
  for (const c of cases) assert.equal(macKey(c.mac), c.key, JSON.stringify(c));
});

// A list entry with nothing but a MAC, beside the device: found exactly when
// the keys are equal, in whatever notation the list writes it.
test('a listed MAC in any notation of the shared table finds the device', () => {
  const { device, cases } = table('mac_keys.json');
  for (const c of cases) {
    const { entryOf } = compareList([{ mac: device, name: '', ip: '' }], [{ mac: c.mac, name: '', ip: '', version: '' }]);
    assert.equal(entryOf[0] === 0, c.key !== '' && c.key === macKey(device), JSON.stringify(c));
  }
});
