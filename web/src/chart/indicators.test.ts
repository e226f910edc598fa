import { describe, expect, it } from "vitest";
import type { ChartCandle } from "./candles";
import { bollinger, ema, macd, rma, rsi, sma, stochastic, wma } from "./indicator_math";
import { lastPoint } from "./indicator_last";
import { computeOverlay, indicatorLabel, oscillator, vwapSeries, type Indicator } from "./indicators";

const N = Number.NaN;
const hour = 3600000;
const bar = (time: number, close: number, extra: Partial<ChartCandle> = {}): ChartCandle => ({
  time, open: close, high: close + 1, low: close - 1, close, volume: 10, tb: 5, sv: 0, stb: 0, ...extra,
});
const hourly = (n: number, from = Date.parse("2024-05-01T00:00:00Z"), close = (i: number) => 100 + i) =>
  Array.from({ length: n }, (_, i) => bar((from + i * hour) / 1000, close(i)));
const ctxOf = (candles: ChartCandle[], sessionOffsetMs = 0) => ({
  logicalOf: (t: number) => candles.findIndex((c) => c.time * 1000 >= t),
  sessionOffsetMs,
});
const ind = (type: string, p: Record<string, unknown> = {}): Indicator => ({ id: "i1", type, p });
const defined = (values: number[]) => values.flatMap((v, i) => (Number.isNaN(v) ? [] : [i]));

describe("moving averages", () => {
  it.each([
    ["an SMA restarts after a gap", sma([1, 2, N, 4, 5, 6], 3), [N, N, N, N, N, 5]],
    ["an EMA seeds with the mean of its first period", ema([1, 2, 3, 4], 3), [N, N, 2, 3]],
    ["an EMA skips a gap without restarting", ema([1, N, 2, 3, 4], 3), [N, N, N, 2, 3]],
    ["an RMA seeds like an EMA", rma([1, 2, 3, 6], 3), [N, N, 2, (2 * 2 + 6) / 3]],
    ["a WMA weighs the newest most", wma([1, 2, 3], 2), [N, (1 + 2 * 2) / 3, (2 + 3 * 2) / 3]],
    ["a WMA has no value while its window holds a gap", wma([1, N, 3, 4], 2), [N, N, N, (3 + 4 * 2) / 3]],
    ["a period of 0 gives no values", sma([1, 2, 3], 0), [N, N, N]],
  ])("%s", (_, got, want) => {
    expect(got).toHaveLength(want.length);
    got.forEach((v, i) => (Number.isNaN(want[i]) ? expect(v).toBeNaN() : expect(v).toBeCloseTo(want[i], 9)));
  });

  it("Bollinger bands sit mult population deviations around the middle", () => {
    const { mid, up, lo } = bollinger([1, 3, 1, 3], 2, 2, "sma");
    expect([mid[3], up[3], lo[3]]).toEqual([2, 4, 0]);
    expect(up[0]).toBeNaN();
  });
});

describe("oscillators", () => {
  it("RSI of a rising series is 100", () => {
    const line = rsi(Array.from({ length: 30 }, (_, i) => i), 14);
    expect(defined(line)[0]).toBe(14);
    expect(line.slice(14).every((v) => v === 100)).toBe(true);
  });

  it("a stochastic with equal highs and lows is 50", () => {
    const flat = Array.from({ length: 10 }, (_, i) => bar(i * 60, 5, { high: 5, low: 5 }));
    const { k, d } = stochastic(flat, 3, 2, 2);
    expect(k.slice(3)).toEqual(Array(7).fill(50));
    expect(d[4]).toBe(50);
  });

  it("the MACD histogram is the line less its signal", () => {
    const closes = Array.from({ length: 60 }, (_, i) => 100 + Math.sin(i / 3) * 5);
    const m = macd(closes, 12, 26, 9);
    expect(defined(m.signal)[0]).toBe(25 + 8);
    expect(m.hist[50]).toBeCloseTo(m.line[50] - m.signal[50], 12);
  });

  it("pane titles name the parameters", () => {
    const candles = hourly(50);
    expect(oscillator(ind("rsi"), candles)?.title).toBe("RSI 14 (OB 70 / OS 30)");
    expect(oscillator(ind("macd"), candles)?.title).toBe("MACD 12,26,9");
    expect(oscillator(ind("stoch"), candles)?.title).toBe("Stoch 14,3,3");
    expect(oscillator(ind("rsi", { maLen: 5 }), candles)?.lines.map((l) => l.name)).toEqual(["RSI", "MA"]);
    expect(oscillator(ind("ema"), candles)).toBeNull();
  });
});

describe("VWAP", () => {
  it("a week VWAP resets on the first bar of each Monday after the session offset", () => {
    // Wednesday 1 May 2024 to Thursday 16 May, hourly; Mondays are 6 and 13 May
    const candles = hourly(16 * 24);
    const offset = 2 * hour;
    const [vwap] = vwapSeries(ind("vwap", { period: "week" }), candles, ctxOf(candles, offset));
    const typical = (c: ChartCandle) => (c.high + c.low + c.close) / 3;
    // rising closes keep the running VWAP below the bar except where it starts again
    const resets = candles.flatMap((c, i) => (i > 0 && vwap[i] === typical(c) ? [i] : []));
    const mondays = [Date.parse("2024-05-06T02:00:00Z"), Date.parse("2024-05-13T02:00:00Z")];
    expect(resets.map((i) => candles[i].time * 1000)).toEqual(mondays);
  });

  it.each([
    ["σ 2.5 draws two band pairs", 2.5, 5],
    ["σ 5 draws three", 5, 7],
    ["σ 0 draws the VWAP alone", 0, 1],
  ])("%s", (_, sigma, lines) => {
    const candles = hourly(30);
    expect(vwapSeries(ind("vwap", { sigma }), candles, ctxOf(candles))).toHaveLength(lines);
  });

  it("an anchored VWAP starts at its anchor bar, or 100 bars before the end without one", () => {
    const candles = hourly(150);
    const [unanchored] = vwapSeries(ind("vwap", { mode: "anchored" }), candles, ctxOf(candles));
    expect(defined(unanchored)[0]).toBe(50);
    const [anchored] = vwapSeries(ind("vwap", { mode: "anchored", anchorTime: candles[120].time * 1000 }), candles, ctxOf(candles));
    expect(defined(anchored)[0]).toBe(120);
  });

  it("bars without volume before any volume leave the VWAP missing", () => {
    const candles = hourly(3).map((c, i) => ({ ...c, volume: i === 0 ? 0 : 10 }));
    expect(defined(vwapSeries(ind("vwap"), candles, ctxOf(candles))[0])).toEqual([1, 2]);
  });
});

describe("overlays and labels", () => {
  it.each(["sma", "ema", "wma", "bb", "vwap"])("%s with a period above the candle count gives lines without points", (type) => {
    const candles = hourly(5);
    const lines = computeOverlay(ind(type, { period: 50, mode: "anchored", anchorTime: 9e12 }), candles, ctxOf(candles));
    expect(lines.length).toBeGreaterThan(0);
    if (type !== "vwap") for (const line of lines) expect(defined(line)).toEqual([]);
    for (const line of lines) expect(line).toHaveLength(5);
  });

  it.each([
    [ind("ema", { period: 20, source: "close" }), "EMA 20"],
    [ind("bb", { period: 20, mult: 2, ma: "sma" }), "BB 20, 2"],
    [ind("vwap", { mode: "anchored", sigma: 3 }), "VWAP 3"],
    [ind("macd", { fast: 12, slow: 26, signal: 9, extra: 4 }), "MACD 12, 26, 9"],
    [ind("vwap", { sigma: 2, anchorTime: Date.parse("2024-05-06T09:30:00Z") }), "VWAP 2 · from 06 May 09:30"],
    [ind("sma"), "SMA"],
  ])("label of %o is %s", (indicator, label) => {
    expect(indicatorLabel(indicator)).toBe(label);
  });
});

describe("last point after a live change", () => {
  const ctx = (candles: ChartCandle[]) => ({ logicalOf: (t: number) => (t / 1000 - candles[0].time) / 3600, sessionOffsetMs: 3 * hour });
  const moving = (n: number) => hourly(n, Date.parse("2024-05-01T00:00:00Z"), (i) => 100 + 10 * Math.sin(i / 5) + (i % 3));
  it.each([
    ind("sma", { period: 20 }), ind("ema", { period: 20, source: "hl2" }), ind("wma", { period: 9 }), ind("bb", { period: 20, mult: 2 }),
    ind("bb", { period: 20, mult: 2, ma: "ema" }), ind("vwap", { period: "day", sigma: 3 }), ind("vwap", { period: "week", sigma: 1 }),
    ind("vwap", { mode: "anchored", sigma: 2, anchorTime: Date.parse("2024-05-03T05:00:00Z") }), ind("vwap", { mode: "anchored" }),
    ind("ema", { period: 400 }),
  ])("%o matches the whole list computed again", (indicator) => {
    const before = moving(300);
    const held = computeOverlay(indicator, before, ctx(before));
    for (const after of [
      // the last candle moved
      [...before.slice(0, -1), { ...before[299], close: 140, high: 141, volume: 55 }],
      // a new candle opened
      [...before, bar(before[299].time + 3600, 90)],
    ]) {
      const want = computeOverlay(indicator, after, ctx(after)).map((line) => line[line.length - 1]);
      const got = lastPoint(indicator, after, held, ctx(after));
      expect(got).toHaveLength(want.length);
      got.forEach((v, i) => (Number.isNaN(want[i]) ? expect(v).toBeNaN() : expect(v).toBeCloseTo(want[i], 8)));
    }
  });
});
