import { describe, expect, it } from "vitest";
import type { ChartCandle } from "../chart/candles";
import { anchorAt, type AnchorView } from "./magnet";

// one candle at 60 s: open 100, high 130, low 70, close 105; one pixel per price unit
const candles: ChartCandle[] = [{ time: 60, open: 100, high: 130, low: 70, close: 105, volume: 1, tb: 0, sv: 0, stb: 0 }];
const view: AnchorView = {
  candles,
  xToTime: (x) => x * 1000,
  yToPrice: (y) => 500 - y,
  priceToY: (p) => 500 - p,
  logicalOf: (t) => (t - 60000) / 60000,
};
const highY = 500 - 130;

describe("magnet", () => {
  it.each([
    ["13 px from the high snaps to the high and the bar's open time", highY - 13, true, { t: 60000, p: 130 }],
    ["14 px from the high stays at the pointer", highY - 14, true, { t: 65000, p: 144 }],
    ["without snapping the pointer is the anchor", highY - 1, false, { t: 65000, p: 131 }],
  ])("%s", (_name, y, snap, anchor) => {
    expect(anchorAt(view, 65, y, snap)).toEqual(anchor);
  });

  it("leaves the anchor alone without candles", () => {
    expect(anchorAt({ ...view, candles: [] }, 65, highY, true)).toEqual({ t: 65000, p: 130 });
  });
});
