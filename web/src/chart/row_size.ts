// Ticks per footprint row: the tab's fixed multiple, or an automatic size that keeps rows readable.

// 1, 2, 5, 10, 20, 50 … 5000000
const ladder = Array.from({ length: 7 }, (_, power) => [1, 2, 5].map((step) => step * 10 ** power)).flat();

const keepLowPx = 9;
const keepHighPx = 40;
const targetRowPx = 11;

export function groupTicksOf(groupMult: number, autoG: number): number {
  return groupMult > 0 ? Math.max(1, Math.round(groupMult)) : autoG;
}

// The automatic size for pxPerTick pixels per tick: unchanged while its rows stay 9 to 40 px high, and at
// least the cells' font tall, since a row lower than its numbers shows none.
export function autoGroupFor(pxPerTick: number, current: number, cellFontPx = 0): number {
  const rowPx = pxPerTick * current;
  if (rowPx >= Math.max(keepLowPx, cellFontPx) && rowPx <= keepHighPx) return current;
  const wanted = Math.max(targetRowPx, cellFontPx) / Math.max(pxPerTick, 0.000001);
  return ladder.find((size) => size >= wanted) ?? 1;
}
