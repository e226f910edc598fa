// Diagonal imbalances of a footprint bar: the ask of a row against the bid one row below, and the
// bid of a row against the ask one row above.
import type { FootprintCell } from "./footprint_bar";

export interface ImbalanceRule {
  ratio: number;
  min: number;
}

export interface Imbalance {
  buy: boolean;
  sell: boolean;
}

// One entry per cell, in the cells' order.
export function imbalances(cells: readonly FootprintCell[], rule: ImbalanceRule): Imbalance[] {
  const byRow = new Map<number, FootprintCell>();
  for (const cell of cells) byRow.set(cell[0], cell);
  return cells.map(([row, bid, ask]) => {
    if (!(rule.ratio > 0)) return { buy: false, sell: false };
    const below = byRow.get(row - 1);
    const above = byRow.get(row + 1);
    return {
      buy: ask > 0 && ask >= rule.min && below !== undefined && ask >= rule.ratio * below[1],
      sell: bid > 0 && bid >= rule.min && above !== undefined && bid >= rule.ratio * above[2],
    };
  });
}
