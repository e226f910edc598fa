import { describe, expect, it } from "vitest";
import type { ChartCandle } from "./candles";
import { appendBubbles, applyPrices, flowRoles, isOwnView, type FlowPayload, type TradeRow } from "./flow";

const tfMs = 60000;
const candle = (time: number, close: number): ChartCandle => ({
  time, open: close, high: close + 1, low: close - 1, close, volume: 5, tb: 2, sv: 1, stb: 0.5,
});
const px = { last: 120, hi: 121, lo: 119, vol: 3, bvol: 1, svol: 2, sbvol: 1 };

describe("applyPrices", () => {
  it("opens the next candle at the previous close once the clock passed the boundary", () => {
    const candles = [candle(0, 100)];
    expect(applyPrices(candles, px, 60000 + 10, tfMs, true)).toBe(true);
    expect(candles[1]).toEqual({ time: 60, open: 100, high: 121, low: 100, close: 120, volume: 3, tb: 1, sv: 2, stb: 1, counted: true });
  });

  it("widens the new candle to its open when the first trade is far below", () => {
    const candles = [candle(0, 100)];
    applyPrices(candles, { last: 80, hi: 81, lo: 79 }, 61000, tfMs, true);
    expect(candles[1]).toMatchObject({ open: 100, high: 100, low: 79, close: 80, volume: 0 });
  });

  it("folds prices and volume increments into the last candle inside its bar", () => {
    const candles = [candle(0, 100)];
    expect(applyPrices(candles, px, 59999, tfMs, true)).toBe(false);
    expect(candles).toEqual([{ time: 0, open: 100, high: 121, low: 99, close: 120, volume: 8, tb: 3, sv: 3, stb: 1.5 }]);
  });

  it("takes prices but no volume from another view's event", () => {
    const candles = [candle(0, 100)];
    applyPrices(candles, px, 30000, tfMs, true);
    applyPrices(candles, px, 30000, tfMs, false);
    expect(candles[0]).toMatchObject({ close: 120, high: 121, volume: 8, tb: 3, sv: 3, stb: 1.5 });
    applyPrices(candles, px, 60500, tfMs, false);
    expect(candles[1]).toMatchObject({ open: 120, close: 120, volume: 0, tb: 0 });
  });

  it.each([
    ["a slot the clock opened", [candle(0, 100), { ...candle(60, 100), high: 100, low: 100, volume: 0, tb: 0, sv: 0, stb: 0, gap: true as const }], 60_500],
    ["bars passed without a trade", [candle(0, 100)], 180_500],
  ])("turns the current bar's slot into a candle at its first trade: %s", (_name, held, nowMs) => {
    const candles: ChartCandle[] = held.map((c) => ({ ...c }));
    expect(applyPrices(candles, px, nowMs, tfMs, true)).toBe(true);
    const last = candles[candles.length - 1];
    expect(last).toEqual({ time: Math.floor(nowMs / 60000) * 60, open: 100, high: 121, low: 100, close: 120, volume: 3, tb: 1, sv: 2, stb: 1, counted: true });
    // the bars between stay slots at the previous close
    expect(candles.slice(1, -1).every((c) => c.gap === true && c.close === 100)).toBe(true);
    expect(applyPrices(candles, px, nowMs + 100, tfMs, true)).toBe(false);
    expect(candles[candles.length - 1].volume).toBe(6);
  });

  it("does nothing without candles", () => {
    const candles: ChartCandle[] = [];
    expect(applyPrices(candles, px, 0, tfMs, true)).toBe(false);
    expect(candles).toEqual([]);
  });
});

describe("isOwnView", () => {
  const view = { tfMin: 5, group: 10, mask: 21845 };
  const payload = (tf_min: number, group: number, mask: number): FlowPayload => ({ symbol: "BTCUSDT", tf_min, group, mask });
  it.each([
    [payload(5, 10, 21845), view, true],
    [payload(15, 10, 21845), view, false],
    [payload(5, 20, 21845), view, false],
    [payload(5, 10, 65535), view, false],
    [payload(1, 10, 21845), { ...view, tfMin: 0.25 }, true],
  ])("%o for %o is %s", (event, key, own) => {
    expect(isOwnView(event, key)).toBe(own);
  });
});

describe("flowRoles", () => {
  const event = (group: number): FlowPayload => ({ symbol: "BTCUSDT", tf_min: 5, group, mask: 65535 });
  const rows = (group: number) => ({ tfMin: 5, group, mask: 65535 });
  it.each([
    ["nothing confirmed yet: the current view's event counts", 10, null, { countsTrades: true, ownBars: true }],
    ["another view's event gives prices only", 20, null, { countsTrades: false, ownBars: false }],
    [
      "rows changed to 50, set_view not landed: the old view's event still counts, its bars are not ours",
      10, rows(10), { countsTrades: true, ownBars: false }, 50,
    ],
    ["the new rows confirmed: their event counts", 50, rows(50), { countsTrades: true, ownBars: true }, 50],
    ["the new rows confirmed: a late event of the old ones does not", 10, rows(50), { countsTrades: false, ownBars: false }, 50],
  ])("%s", (_, group, subscribed, roles, currentGroup = 10) => {
    expect(flowRoles(event(group), rows(currentGroup), subscribed)).toEqual(roles);
  });
});

describe("appendBubbles", () => {
  const row = (notional: number, source: number): TradeRow => [0, 1, 1, 1, source, notional];
  it("keeps the trades of the selected sources at or above the minimum", () => {
    const list: TradeRow[] = [];
    appendBubbles(list, [row(300000, 0), row(100, 0), row(300000, 3), row(250000, 2)], 250000, 0b0101);
    expect(list).toEqual([row(300000, 0), row(250000, 2)]);
  });

  it("drops the oldest rows beyond 8000", () => {
    const list: TradeRow[] = Array.from({ length: 7999 }, (_, i) => [i, 1, 1, 1, 0, 1e6] as TradeRow);
    appendBubbles(list, [[8000, 1, 1, 1, 0, 1e6], [8001, 1, 1, 1, 0, 1e6]], 0, 65535);
    expect(list.length).toBe(8000);
    expect(list[0][0]).toBe(1);
    expect(list[7999][0]).toBe(8001);
  });
});
