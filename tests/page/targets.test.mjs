// The page's sweep-target grammar against the table of cases that the
// tool's own parser runs too (tests/unit/discovery_sweep_targets_test.cpp).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';
import { addressesOf, maxAddresses, parseTarget, readTargets } from '../../src/web/page/targets.js';

const table = JSON.parse(fs.readFileSync(new URL('../data/sweep_targets.json', import.meta.url)));
const refusal = (kind) => 'target' + kind[0].toUpperCase() + kind.slice(1);

test('every target of the shared table is read as the tool reads it', () => {
  assert.ok(table.cases.length > 0);
  for (const c of table.cases) {
    const want = c.refused ? { error: refusal(c.refused) } : { target: c.kept, addresses: c.count };
    assert.deepEqual(parseTarget(c.target), want, JSON.stringify(c.target));
  }
});

test('the field may hold spaces around a target', () => {
  assert.deepEqual(parseTarget('  10.0.0.6/31 '), { target: '10.0.0.6/31', addresses: 2 });
  assert.deepEqual(parseTarget('   '), { error: 'targetEmpty' });
});

test('the stored list keeps targets once, in their kept form, within the bound', () => {
  assert.equal(maxAddresses, 4096);
  const stored = JSON.stringify([
    '10.1.0.0/20', 7, '10.1.3.3/20', 'nonsense', '127.0.0.1', '10.2.0.1', '10.2.0.2', '10.2.0.3', '10.3.0.0/31',
  ]);
  // 4,094 + 1 + 1 = 4,096: the third address and the /31 go past the bound.
  const list = readTargets(stored);
  assert.deepEqual(list, ['10.1.0.0/20', '10.2.0.1', '10.2.0.2']);
  assert.equal(addressesOf(list), 4096);
  assert.deepEqual(readTargets(null), []);
  assert.deepEqual(readTargets('{"not":"a list"}'), []);
  assert.deepEqual(readTargets('[broken'), []);
});
