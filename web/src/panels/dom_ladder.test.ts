import { describe, expect, it } from "vitest";
import { buildLadder, imbalancePercent, levelsOf, rowsPerSide, spreadText } from "./dom_ladder";

describe("DOM ladder", () => {
  it("groups asks up and bids down into rows of the step", () => {
    const ladder = buildLadder({ asks: [[100.05, 2], [100.9, 1], [101.3, 4]], bids: [[100.05, 3], [99.95, 1]] }, 0.1, 10, 3)!;
    expect(ladder.asks).toEqual([[101, 3], [102, 4], [103, 0]]);
    expect(ladder.bids).toEqual([[100, 3], [99, 1], [98, 0]]);
  });

  it("keeps levels on a row's edge in that row despite binary fractions", () => {
    const ladder = buildLadder({ asks: [[0.3, 1]], bids: [[0.3, 1]] }, 0.1, 1, 1)!;
    expect(ladder.asks).toEqual([[0.3, 1]]);
    expect(ladder.bids).toEqual([[0.3, 1]]);
  });

  it("needs both sides", () => {
    expect(buildLadder({ asks: [], bids: [[1, 1]] }, 0.1, 1, 6)).toBeNull();
  });

  it.each([[100, 6], [2000, 40], [0, 9], [440, 10]])("a body of %s px shows %s rows a side", (px, rows) => {
    expect(rowsPerSide(px)).toBe(rows);
  });

  it("writes the spread in basis points of the last price, or of the mid without one", () => {
    const ladder = buildLadder({ asks: [[100.25, 1]], bids: [[99.75, 1]] }, 0.05, 1, 1)!;
    expect(spreadText(ladder, 100, 2)).toBe("  spread 0.50 (50.0 bp)");
    expect(spreadText(ladder, 0, 1)).toBe("  spread 0.5 (50.0 bp)");
  });

  it("measures the imbalance and reads the back end's levels", () => {
    expect([imbalancePercent(3, 1), imbalancePercent(0, 0), imbalancePercent(1, 2)]).toEqual([50, 0, -33]);
    expect(levelsOf([[1000, 2], ["x", 1], [1001]], 0.1)).toEqual([[100, 2]]);
    expect(levelsOf(null, 1)).toEqual([]);
  });
});
