// The list's row layout, without a browser: columns for a width, a card's
// estimated height from its shape, row tops and the row at a height.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { cardShape } from '../../src/web/page/cards.js';
import { columnsFor, rowAt, rowEstimate, rowTops, shapeHeight } from '../../src/web/page/layout.js';

const sizes = { minWidth: 320, gap: 14, base: 60, row: 20, actions: 40 };

test('as many columns as cards of the least width fit, at least one', () => {
  for (const [width, cols] of [[0, 1], [200, 1], [320, 1], [653, 1], [654, 2], [1136, 3], [1322, 4], [1321, 3]]) {
    assert.equal(columnsFor(width, sizes), cols, `${width} px`);
  }
});

test('a card\'s shape gives its rows and actions, and its height', () => {
  const cases = [
    // [device, detail rows, actions row]
    [{}, 1, false],
    [{ ip: '10.0.0.1' }, 1, true],
    [{ ip: '10.0.0.1', host: 'a.local', version: '2.1', leds: 30, mac: 'aa' }, 5, true],
    [{ ip: '10.0.0.1', host: 'wled-kitchen.local' }, 1, true],
    [{ host: '', byAddress: true }, 2, false],
    [{ leds: 0, version: '', mac: null }, 1, false],
  ];
  for (const [d, rows, actions] of cases) {
    const shape = cardShape(d);
    assert.equal(shape, (rows << 1) | (actions ? 1 : 0), JSON.stringify(d));
    assert.equal(shapeHeight(shape, sizes), 60 + rows * 20 + (actions ? 40 : 0), JSON.stringify(d));
  }
});

test('a row is as tall as its tallest card; tops add the gap; a height finds its row', () => {
  // Seven cards in rows of three: heights 80/100/120 | 200/80/80 | 80.
  const shapes = [2, 4, 3, 11, 2, 2, 2];
  const estimate = (r) => rowEstimate(r, 3, shapes.length, (i) => shapes[i], sizes);
  assert.deepEqual([0, 1, 2].map(estimate), [120, 200, 80]);
  const tops = rowTops(3, estimate, sizes.gap);
  assert.deepEqual([...tops], [0, 134, 348, 442]);
  const cases = [[-500, 0], [0, 0], [133.9, 0], [134, 1], [347, 1], [348, 2], [441, 2], [10000, 2]];
  for (const [y, row] of cases) assert.equal(rowAt(tops, y), row, `y = ${y}`);
  assert.equal(rowAt(rowTops(0, estimate, sizes.gap), 50), 0, 'an empty list');
});
