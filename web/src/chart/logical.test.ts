import { describe, expect, it } from "vitest";
import type { ChartCandle } from "./candles";
import { initialRange, logicalOf, timeAtLogical, visibleBars } from "./logical";

const tfMs = 60000;
const at = (seconds: number[]): ChartCandle[] =>
  seconds.map((time) => ({ time, open: 1, high: 1, low: 1, close: 1, volume: 0, tb: 0, sv: 0, stb: 0 }));
// minutes 0, 1, 2, then a gap to minute 10, then 11
const gapped = at([0, 60, 120, 600, 660]);

describe("logicalOf and timeAtLogical", () => {
  it.each([
    ["the first candle", 0, 0],
    ["between two adjacent candles", 90000, 1.5],
    ["inside a gap, which counts as one bar", 360000, 2.5],
    ["the candle after the gap", 600000, 3],
    ["the last candle", 660000, 4],
    ["past the last candle", 780000, 6],
    ["before the first candle", -120000, -2],
  ])("%s", (_, t, logical) => {
    expect(logicalOf(gapped, tfMs, t)).toBeCloseTo(logical, 9);
    expect(timeAtLogical(gapped, tfMs, logical)).toBeCloseTo(t, 6);
  });

  it("round-trips any time, gaps and both ends included", () => {
    for (let t = -300000; t <= 900000; t += 7000) {
      expect(timeAtLogical(gapped, tfMs, logicalOf(gapped, tfMs, t))).toBeCloseTo(t, 6);
    }
  });

  it("is 0 without candles", () => {
    expect(logicalOf([], tfMs, 123)).toBe(0);
    expect(timeAtLogical([], tfMs, 5)).toBe(0);
  });
});

describe("initialRange", () => {
  const many = at(Array.from({ length: 5000 }, (_, i) => i * 60));
  const n = many.length;
  const ms = (bar: number) => bar * tfMs;

  it("restores a saved view that fits the candles", () => {
    expect(initialRange(many, tfMs, { from: ms(4000), to: ms(4100) })).toEqual({ from: 4000, to: 4100 });
  });

  it.each([
    ["3000 bars or more", { from: ms(1000), to: ms(4000) }],
    ["wholly after the loaded candles", { from: ms(n + 50), to: ms(n + 80) }],
    ["reversed", { from: ms(4100), to: ms(4000) }],
    ["before the first candle", { from: ms(-100), to: ms(-10) }],
  ])("shows the last 140 bars and 8 empty ones for a saved view %s", (_, saved) => {
    expect(initialRange(many, tfMs, saved)).toEqual({ from: n - 140, to: n + 8 });
  });

  it("starts at -2 with few candles and no saved view", () => {
    expect(initialRange(at([0, 60, 120]), tfMs, undefined)).toEqual({ from: -2, to: 11 });
  });
});

describe("visibleBars", () => {
  it("clamps the range to the candles", () => {
    expect(visibleBars({ from: -3.5, to: 7.2 }, 5)).toEqual([0, 4]);
    expect(visibleBars({ from: 1.4, to: 2.6 }, 5)).toEqual([1, 3]);
    expect(visibleBars(null, 5)).toEqual([0, 0]);
    expect(visibleBars({ from: 0, to: 4 }, 0)).toEqual([0, 0]);
  });
});
