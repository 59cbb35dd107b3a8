// The table's column widths from sizes measured in the browser and the
// room the style sheet draws around them, passed in.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { cellWidth, cutAt, headWidth } from '../../src/web/page/cellwidths.js';

const room = { padding: 42, arrow: 19 };

test('a header holds its label, its arrow\'s room and the padding, in whole pixels', () => {
  assert.equal(headWidth(50.2, room), 112);
  assert.equal(headWidth(0, { padding: 16, arrow: 14 }), 30);
});

test('a value takes its width up to the bound; the list\'s value under it is never cut', () => {
  for (const [value, mark, bound, width] of [
    [80.1, 0, 200, 123], [300, 0, 200, 242], [100, 250.4, 200, 293], [210, 205, 200, 247],
  ]) assert.equal(cellWidth(value, mark, bound, room), width, `${value} ${mark} ${bound}`);
});

test('a value is cut only past the column\'s width less the padding', () => {
  for (const [value, width, cut] of [[100, 142, false], [100.5, 142, false], [100.6, 142, true], [300, 242, true]]) {
    assert.equal(cutAt(value, width, room), cut, `${value} in ${width}`);
  }
});
