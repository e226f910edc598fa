import { describe, expect, it } from "vitest";
import { barStatMap, barStatText } from "./bar_stats";
import type { ChartCandle } from "./candles";
import { studyCanvas } from "./canvas_recorder.testing";
import { liquidationLevels, liveLevelCount, drawLiqHeat, type OiPoint } from "./liq_heat";
import { countedLiqs, drawLiqs, liqGroups, liqLegend, liqRadius, type LiqRow } from "./liquidations";
import { studyDefaults, type StudyOptions } from "./study_options";

const options = (change: Partial<StudyOptions> = {}): StudyOptions => ({ ...structuredClone(studyDefaults), ...change });
const minute = 60000;
const candle = (i: number, high: number, low: number, close: number, change: Partial<ChartCandle> = {}): ChartCandle =>
  ({ time: (i * minute) / 1000, open: close, high, low, close, volume: 10, tb: 0, sv: 0, stb: 0, ...change });

describe("liquidations", () => {
  const scene = (notes: string[] = []) => ({
    w: 400, h: 300, now: 0, x: (t: number) => t / 1000, y: (price: number) => 300 - price, note: (text: string) => notes.push(text),
    text: "#fff", mono: "monospace",
  });

  it("counts rows from the minimum and sums each side for the legend", () => {
    const rows: LiqRow[] = [[1, 1, 100, 300, 30000], [2, 1, 100, 250, 25000], [3, 0, 100, 100, 10000]];
    expect(liqLegend(countedLiqs(rows, options()))).toBe("2 ev · long $55.0K · short $0 · sampled");
  });

  it("gives a group of exactly the minimum a radius of 5.2 × the scale and no amount", () => {
    for (const scale of [1, 2, 0.3]) expect(liqRadius(20000, options({ liqScale: scale }))).toBeCloseTo(Math.max(3, 5.2 * scale), 10);
    expect(liqRadius(1e12, options())).toBe(30);
    const canvas = studyCanvas();
    drawLiqs(canvas.ctx, liqGroups([[1000, 1, 100, 200, 20000]], minute), options(), scene());
    expect(canvas.fills.map((fill) => fill.arcs[0][2])).toEqual([5.2]);
    expect(canvas.texts).toEqual([]);
    const big = studyCanvas();
    // a hundred times the minimum: radius 25, past the 12 px that leave room for the amount
    drawLiqs(big.ctx, liqGroups([[1000, 0, 100, 20000, 2000000]], minute), options(), scene());
    expect(big.texts.map((t) => t.text)).toEqual(["2.0M"]);
  });

  it("groups by bar and side with the USD-weighted price, and draws 20 px above the plot but not 21", () => {
    const groups = liqGroups([[61000, 1, 100, 1, 30000], [119000, 1, 110, 1, 10000], [61000, 0, 90, 1, 45000]], minute);
    expect(groups).toMatchObject([{ t: 60000, long: false, usd: 45000, price: 90 }, { t: 60000, long: true, usd: 40000, price: 102.5 }]);
    const drawn = (price: number) => {
      const canvas = studyCanvas();
      drawLiqs(canvas.ctx, liqGroups([[60000, 1, price, 1, 20000]], minute), options(), scene());
      return canvas.fills.length;
    };
    expect(drawn(320)).toBe(1);
    expect(drawn(321)).toBe(0);
  });
});

describe("liquidation levels", () => {
  // OI rises by 1000 USD at bar 1's close; bar 3 trades down through the 5× long level
  const candles = [candle(0, 101, 99, 100), candle(1, 101, 99, 100), candle(2, 101, 99, 100), candle(3, 101, 70, 100), candle(4, 101, 99, 100)];
  const oi: OiPoint[] = [0, 1, 2, 3, 4].map((i) => ({ ts: (i + 1) * minute, exchange: "binance", usd: i >= 1 ? 2000 : 1000 }));
  const only = (key: string) => options({ lev5: key === "lev5", lev10: false, lev25: false, lev50: false, lev100: key === "lev100" });

  it("places each leverage's levels from the typical price and the maintenance margin", () => {
    const tp = 100;
    const at100 = liquidationLevels(candles, minute, oi, only("lev100"));
    expect(at100.map((level) => level.side)).toEqual([0, 1]);
    expect(at100[0].p).toBeCloseTo(tp * 0.995, 9);
    expect(at100[1].p).toBeCloseTo(tp * 1.005, 9);
    expect(at100[0].m).toBeCloseTo(500, 9);
    const at5 = liquidationLevels(candles, minute, oi, only("lev5"));
    expect(at5[0].p).toBeCloseTo(tp * 0.805, 9);
    expect(liquidationLevels(candles, minute, oi, only("none"))).toEqual([]);
  });

  it("ends a level at the bar that crosses it, and counts only the untouched ones as live", () => {
    const levels = liquidationLevels(candles, minute, oi, only("lev5"));
    // the long level at 80.5 is reached by bar 3's low of 70; the short one at 119.5 never
    expect(levels.map((level) => [level.side, level.t0, level.t1])).toEqual([[0, minute, 3 * minute], [1, minute, Infinity]]);
    expect(liveLevelCount(levels)).toBe(1);
  });

  it("shrinks older levels as open interest falls, and skips points over an hour older than the close", () => {
    const falling: OiPoint[] = [1000, 2000, 2000, 1000, 1000].map((usd, i) => ({ ts: (i + 1) * minute, exchange: "binance", usd }));
    expect(liquidationLevels(candles, minute, falling, only("lev100"))[0].m).toBeCloseTo(250, 9);
    const stale: OiPoint[] = [{ ts: 0, usd: 1 }, { ts: 1, usd: 5 }];
    expect(liquidationLevels(candles.map((c) => ({ ...c, time: c.time + 7200 })), minute, stale, options())).toEqual([]);
  });

  it("paints the grid in at most 16 fills and notes the estimate", () => {
    const notes: string[] = [];
    const canvas = studyCanvas();
    const levels = liquidationLevels(candles, minute, oi, options());
    const scene = { w: 400, h: 300, now: 0, x: (t: number) => t / 1000, y: (price: number) => 300 - 2 * (price - 50), note: (t: string) => notes.push(t) };
    drawLiqHeat(canvas.ctx, levels, "", options(), scene);
    expect(canvas.fills.length).toBeGreaterThan(0);
    expect(canvas.fills.length).toBeLessThanOrEqual(16);
    // a level that ended before the plot's left edge leaves no cell at the edge
    const gone = studyCanvas();
    drawLiqHeat(gone.ctx, [{ t0: -9000, t1: -5000, p: 100, m: 1, side: 0 }, { t0: 0, t1: 40000, p: 100, m: 1, side: 1 }], "", options(), { ...scene, note: () => {} });
    expect(gone.fills.flatMap((fill) => fill.rects).map(([x]) => x)).toEqual(Array.from({ length: 11 }, (_, i) => i * 4));
    drawLiqHeat(canvas.ctx, [], "no open-interest history", options(), scene);
    expect(notes).toEqual([
      "Liquidation heatmap — ESTIMATE modelled from OI changes + assumed leverage mix; NOT real resting liquidations",
      "Liquidation heatmap (ESTIMATE): no open-interest history",
    ]);
  });
});

describe("bar statistics", () => {
  const price = (v: number) => v.toFixed(1);
  it("reads the tick buffer's numbers inside it and the kline split before it", () => {
    const bar = candle(10, 101, 99, 100, { open: 99.5, volume: 10, tb: 4 });
    const stats = barStatMap([[600000, 3, 7, 300, 700, 20, 150]]);
    expect(barStatText(bar, stats, 0, minute, options(), price))
      .toBe("O 99.5 H 101.0 L 99.0 C 100.0  ·  Vol T 10.0  ·  B 3.00 S 7.00  ·  D \u22124.00  ·  Trades 20.0  ·  Avg $50.0  ·  Max $150");
    // the buffer starts after the bar's end
    expect(barStatText(bar, stats, 700000, minute, options({ bsOhlc: false }), price))
      .toBe("Vol T 10.0  ·  B 4.00 S 6.00  ·  D \u22122.00  ·  Trades —  ·  Avg —  ·  Max — (klines)");
    expect(barStatText({ ...bar, tb: 0 }, new Map(), 0, minute, options({ bsOhlc: false, bsAvg: false, bsMax: false }), price))
      .toBe("Vol T 10.0  ·  B — S —  ·  D —  ·  Trades —");
  });
});
