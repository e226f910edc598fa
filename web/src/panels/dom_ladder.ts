// The order-book ladder's arithmetic: levels grouped into rows of `step`, asks up and bids down, a fixed
// number of rows a side from the best prices, the spread and the imbalance.

export type Level = [price: number, size: number];

export interface Ladder {
  asks: Level[]; // from the best ask up
  bids: Level[]; // from the best bid down
  bestAsk: number;
  bestBid: number;
}

const rowPx = 22;
const unmeasuredPx = 400;
const minRows = 6;
const maxRows = 40;
const snap = 1e-9;

export const domGroupings = [1, 2, 5, 10, 20, 50, 100, 500];

export function rowsPerSide(bodyPx: number): number {
  return Math.min(maxRows, Math.max(minRows, Math.floor((bodyPx || unmeasuredPx) / rowPx / 2)));
}

const keyOf = (price: number) => Math.round(price * 1e10) / 1e10;

function grouped(levels: readonly Level[], step: number, up: boolean): Map<number, number> {
  const groups = new Map<number, number>();
  for (const [price, size] of levels) {
    const row = up ? Math.ceil(price / step - snap) * step : Math.floor(price / step + snap) * step;
    const key = keyOf(row);
    groups.set(key, (groups.get(key) ?? 0) + size);
  }
  return groups;
}

// Null while either side is empty.
export function buildLadder(book: { bids: readonly Level[]; asks: readonly Level[] }, tick: number, grouping: number, rows: number): Ladder | null {
  if (book.bids.length === 0 || book.asks.length === 0) return null;
  const step = tick * grouping;
  const asks = grouped(book.asks, step, true);
  const bids = grouped(book.bids, step, false);
  const bestAsk = Math.min(...asks.keys());
  const bestBid = Math.max(...bids.keys());
  const side = (best: number, sign: number, groups: Map<number, number>): Level[] =>
    Array.from({ length: rows }, (_, index) => {
      const price = keyOf(best + sign * index * step);
      return [price, groups.get(price) ?? 0];
    });
  return { asks: side(bestAsk, 1, asks), bids: side(bestBid, -1, bids), bestAsk, bestBid };
}

export function spreadText(ladder: Ladder, last: number, precision: number): string {
  const price = last > 0 ? last : (ladder.bestAsk + ladder.bestBid) / 2;
  const spread = ladder.bestAsk - ladder.bestBid;
  return `  spread ${spread.toFixed(precision)} (${((spread / price) * 10000).toFixed(1)} bp)`;
}

export function imbalancePercent(bidTotal: number, askTotal: number): number {
  const sum = bidTotal + askTotal;
  return sum > 0 ? Math.round(((bidTotal - askTotal) / sum) * 100) : 0;
}

// The back end answers live levels as [bucket index, size]; prices are index × tick × bucket.
export function levelsOf(raw: unknown, unit: number): Level[] {
  if (!Array.isArray(raw)) return [];
  return raw.flatMap((item): Level[] =>
    Array.isArray(item) && Number.isFinite(item[0]) && Number.isFinite(item[1]) ? [[item[0] * unit, item[1]]] : []);
}
