import { describe, expect, it } from "vitest";
import type { ChartCandle } from "./candles";
import { paneAxisLabel, shortPrice, volumeParts } from "./pane_format";
import { divergenceMarks, fundingValues, netPositioning, oiBars, onBarGrid, type OiPoint } from "./pane_series";

const hour = 3600000;
const t0 = Date.UTC(2024, 4, 1);
const candleAt = (openMs: number, open = 100, close = 100): ChartCandle => ({
  time: openMs / 1000, open, high: Math.max(open, close), low: Math.min(open, close), close, volume: 10, tb: 5, sv: 0, stb: 0,
});
const closes = (bars: ReturnType<typeof oiBars>) => bars.map((bar) => bar?.close ?? null);
const point = (exchange: string, ts: number, base: number): OiPoint => ({ ts, exchange, base, usd: base * 10 });

describe("open interest bars", () => {
  const sumOptions = { values: "coin", agg: "all", bridge: true };
  it.each([
    ["both venues fresh: the sum", [point("binance", t0, 10), point("bybit", t0, 5)], [15, 15]],
    // bybit's only point is 5 h old at the first bar's end and 7 h at the second's
    ["a venue over 6 h old: no sum", [point("bybit", t0 - 5 * hour, 5), point("binance", t0, 10)], [15, null]],
    ["no sum before every venue has a point", [point("binance", t0 - 4 * hour, 10), point("bybit", t0 + hour, 5)], [null, 15]],
  ])("sum mode, %s", (_name, points, want) => {
    const candles = [candleAt(t0 - hour), candleAt(t0 + hour)];
    expect(closes(oiBars(candles, hour, points, sumOptions))).toEqual(want);
  });

  it.each([
    ["a 2 h gap is bridged", 2, true, [10, 11, 12]],
    ["a 4 h gap stays empty", 4, true, [10, null, 12]],
    ["without bridge a 2 h gap stays empty", 2, false, [10, null, 12]],
  ])("one source, %s", (_name, gapHours, bridge, want) => {
    const end = t0 + gapHours * hour;
    const points = [point("binance", t0 - hour / 2, 10), point("binance", end, 12)];
    const candles = [candleAt(t0 - hour), candleAt(t0 + (gapHours / 2 - 1) * hour), candleAt(end - hour)];
    const bars = oiBars(candles, hour, points, { values: "coin", agg: "binance", bridge });
    expect(closes(bars).map((v) => (v === null ? null : Math.round(v)))).toEqual(want);
  });

  it("takes the first venue when Binance has none, USD on request, and opens each bar at the last close", () => {
    const points = [point("okx", t0 + 10, 1), point("okx", t0 + 20, 3), point("okx", t0 + hour + 10, 2)];
    const bars = oiBars([candleAt(t0), candleAt(t0 + hour)], hour, points, { values: "usd", agg: "binance", bridge: true });
    expect(bars).toEqual([{ open: 10, high: 30, low: 10, close: 30 }, { open: 30, high: 30, low: 20, close: 20 }]);
  });
});

describe("funding and positioning values", () => {
  it("funding: a bar ending an hour or more after the last point has none", () => {
    const curve: Array<[number, number]> = [[t0, 0.01], [t0 + hour / 2, 0.02]];
    const candles = [candleAt(t0 - hour), candleAt(t0 + hour / 2 - 1), candleAt(t0 + hour / 2), candleAt(t0 - 2 * hour)];
    expect(fundingValues(candles, hour, curve)).toEqual([0.01, 0.02, Number.NaN, Number.NaN]);
  });

  it.each([
    [1, 0],
    [3, 50],
    [0, Number.NaN],
  ])("ratio %d gives %d %%", (ratio, want) => {
    const rows = [[t0, ratio, ratio, ratio] as const];
    expect(netPositioning([candleAt(t0)], hour, rows, hour, 1)).toEqual([want]);
  });

  it("a row older than two periods and a minute is not carried on", () => {
    const rows = [[t0, 3, 3, 3] as const];
    const period = 300000;
    const candles = [candleAt(t0 - hour + 2 * period), candleAt(t0 - hour + 2 * period + 60000)];
    expect(netPositioning(candles, hour, rows, period, 2)).toEqual([50, Number.NaN]);
  });
});

describe("delta divergence marks", () => {
  const bars = (moves: Array<[number, number]>) => moves.map(([open, close], i) => candleAt(t0 + i * hour, open, close));
  it.each([
    ["only bars at the 80 % threshold or above", [[1, 2], [1, 2], [2, 1], [2, 1], [1, 2], [1, 2], [2, 1], [2, 1], [1, 2], [2, 1]],
      [-1, -2, 3, 4, -5, -6, 7, 8, -9, 10], [{ index: 8, above: true }, { index: 9, above: false }]],
    ["five values or fewer: only the largest can carry one", [[1, 2], [1, 2], [2, 1], [2, 1], [1, 2]], [-1, -2, 3, 4, -5],
      [{ index: 4, above: true }]],
    ["ties at the largest both carry one", [[1, 2], [2, 1]], [-5, 5], [{ index: 0, above: true }, { index: 1, above: false }]],
    ["delta along the bar: none", [[1, 2], [2, 1]], [5, -5], []],
    ["bars without delta are left out", [[1, 2], [1, 2]], [Number.NaN, -1], [{ index: 1, above: true }]],
  ])("%s", (_name, moves, deltas, want) => {
    expect(divergenceMarks(bars(moves as Array<[number, number]>), deltas)).toEqual(want);
  });
});

describe("pane number texts", () => {
  it.each([
    [1234567, "1.235M"],
    [-2500, "-2.5K"],
    [2e9, "2B"],
    [1_119_000_000, "1.119B"],
    [999, "999.00"],
    [-0.5, "-0.50"],
  ])("axis label of %d is %s", (value, want) => expect(shortPrice(value)).toBe(want));

  it.each([
    ["funding", 0.01, "0.0100%"],
    ["netpos", 12.3449, "12.34%"],
    ["oi", 1_119_000_000, "1.119B"],
  ])("the %s pane's axis writes %d as %s", (kind, value, want) => expect(paneAxisLabel(kind)(value)).toBe(want));

  it("writes each label of a narrow axis apart", () => {
    for (const scale of [1, 1e3, 1e6]) {
      const labels = [1119, 1120, 1121, 1122, 1123, 1124, 1125].map((value) => shortPrice(value * scale));
      expect(new Set(labels).size).toBe(labels.length);
    }
  });

  it.each([
    ["taker volume known", { volume: 2400, tb: 1500 }, ["2.40K", "1.50K", "900", "600"], "up"],
    ["no taker volume", { volume: 5, tb: 0 }, ["5.00", "—", "—", "—"], "dim"],
    ["a live bar of sells only", { volume: 5, tb: 0, counted: true }, ["5.00", "0.00", "5.00", "-5.00"], "down"],
    ["selling", { volume: 30, tb: 10 }, ["30", "10", "20", "-10"], "down"],
  ])("volume row, %s", (_name, candle, texts, deltaTone) => {
    const parts = volumeParts(candle);
    expect(parts.map((part) => part.text)).toEqual(texts);
    expect(parts.map((part) => part.letter)).toEqual(["T", "B", "S", "D"]);
    expect(parts[3].tone).toBe(deltaTone);
  });
});

describe("a pane's bar grid", () => {
  const candles = [0, 1, 2, 3].map((i) => candleAt(t0 + i * hour));
  const t = (i: number) => candles[i].time;
  it.each([
    ["every bar valued", [1, -2, 3, 4], [{ time: t(0), value: 1 }, { time: t(1), value: -2 }, { time: t(2), value: 3 }, { time: t(3), value: 4 }]],
    // a bar without a value keeps its place: the later bars stay under their candles
    ["bars without a value inside", [1, Number.NaN, Number.NaN, 4], [{ time: t(0), value: 1 }, { time: t(1) }, { time: t(2) }, { time: t(3), value: 4 }]],
    ["the live bar without a value yet", [1, 2, 3, Number.NaN], [{ time: t(0), value: 1 }, { time: t(1), value: 2 }, { time: t(2), value: 3 }, { time: t(3) }]],
    ["fewer values than candles", [1, 2], [{ time: t(0), value: 1 }, { time: t(1), value: 2 }, { time: t(2) }, { time: t(3) }]],
  ])("%s", (_name, values, points) => expect(onBarGrid(candles, values)).toEqual(points));

  it("tints the valued bars only", () => {
    const points = onBarGrid(candles, [1, Number.NaN, -3, 0], (value, i) => `${value >= 0 ? "up" : "down"}${i}`);
    expect(points.map((p) => p.color)).toEqual(["up0", undefined, "down2", "up3"]);
  });
});
