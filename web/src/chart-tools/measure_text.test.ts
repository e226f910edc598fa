import { describe, expect, it } from "vitest";
import type { ChartCandle } from "../chart/candles";
import { durationText, measureLines } from "./measure_text";

const hourMs = 3600000;
const candle = (i: number, volume: number): ChartCandle =>
  ({ time: (i * hourMs) / 1000, open: 100, high: 101, low: 99, close: 100, volume, tb: 0, sv: 0, stb: 0 });
const candles = Array.from({ length: 40 }, (_, i) => candle(i, 1000));
const ctx = { precision: 2, tick: 0.1, tfMs: hourMs, candles, logicalOf: (t: number) => t / hourMs };

describe("measurement", () => {
  it("reads a fall with the minus sign, its percentage and ticks, the bars with their duration and the volume", () => {
    expect(measureLines({ t: 0, p: 100 }, { t: 26 * hourMs, p: 97.5 }, ctx)).toEqual([
      "\u22122.50 (\u22122.50%) \u221225",
      "26 bars, 1d 2h",
      "Vol 27.0K",
    ]);
  });

  it("reads a rise with a plus sign and thousands separators, and a zero first price as 0 %", () => {
    expect(measureLines({ t: 0, p: 100 }, { t: hourMs, p: 250 }, ctx)[0]).toBe("+150.00 (+150.00%) +1,500");
    expect(measureLines({ t: 0, p: 0 }, { t: 0, p: 1 }, ctx)[0]).toBe("+1.00 (+0.00%) +10");
  });

  it.each([
    [0, "0m"],
    [90 * 60000, "1h 30m"],
    [24 * hourMs, "1d"],
    [25 * hourMs + 60000, "1d 1h 1m"],
    [30000, "1m"],
  ])("writes %i ms as %s", (ms, text) => {
    expect(durationText(ms)).toBe(text);
  });
});
