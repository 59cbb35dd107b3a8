// The list's row layout, as numbers only (no DOM): how many cards a row
// holds, a card's estimated height from its shape (see cardShape), where
// each row starts, and which row a height falls in. The sizes come from
// the style sheet, measured by the grid (grid.js).
import { noteShape } from './cards.js';

// sizes: { minWidth, gap } of the grid, and a card's height as
// base + rows * row, plus actions when it has its actions row and note
// when it has the line of its problems (noteShape).
export function shapeHeight(shape, sizes) {
  return sizes.base + ((shape >> 1) & 7) * sizes.row + (shape & 1 ? sizes.actions : 0) +
    (shape & noteShape ? sizes.note : 0);
}

export function columnsFor(width, sizes) {
  const min = Math.min(sizes.minWidth, width);
  return Math.max(1, Math.floor((width + sizes.gap) / (min + sizes.gap)));
}

// The estimated height of row r: its tallest card. `shapeAt(i)` is the
// shape of the list's card i.
export function rowEstimate(r, cols, count, shapeAt, sizes) {
  let height = 0;
  const end = Math.min(count, (r + 1) * cols);
  for (let i = r * cols; i < end; i++) height = Math.max(height, shapeHeight(shapeAt(i), sizes));
  return height;
}

// tops[r]: row r's top, for `rows` rows of heightOf(r) apart by the gap;
// tops[rows] is one past the end.
export function rowTops(rows, heightOf, gap) {
  const tops = new Float64Array(rows + 1);
  for (let r = 0; r < rows; r++) tops[r + 1] = tops[r] + heightOf(r) + gap;
  return tops;
}

// The row whose span holds y, clamped to the list.
export function rowAt(tops, y) {
  let lo = 0;
  let hi = tops.length - 2;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (tops[mid] <= y) lo = mid; else hi = mid - 1;
  }
  return Math.max(0, lo);
}
