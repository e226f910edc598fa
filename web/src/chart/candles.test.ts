import { describe, expect, it } from "vitest";
import { barStart, olderThanFirst, openDueBars, toChartCandle, withGaps, type ChartCandle } from "./candles";

const day = 86400000;
const week = 7 * day;
const utc = (text: string) => Date.parse(`${text}Z`);

describe("barStart", () => {
  it.each([
    ["weekly bars open on Monday 00:00 UTC", week, utc("2024-05-15T13:45:00"), utc("2024-05-13T00:00:00")],
    ["a Monday opens its own weekly bar", week, utc("2024-05-13T00:00:00"), utc("2024-05-13T00:00:00")],
    ["two-week bars keep the Monday alignment", 2 * week, utc("2024-05-15T13:45:00"), utc("2024-05-13T00:00:00")],
    ["weekly bars before the epoch", week, utc("1969-12-31T12:00:00"), utc("1969-12-29T00:00:00")],
    ["3-day bars open on day numbers 1 mod 3", 3 * day, 10 * day + 5000, 10 * day],
    ["3-day bars: day 12 belongs to the bar of day 10", 3 * day, 12 * day + 1, 10 * day],
    ["3-day bars before the epoch", 3 * day, -day, -2 * day],
    ["daily bars at midnight UTC", day, utc("2024-05-15T23:59:59"), utc("2024-05-15T00:00:00")],
    ["5-minute bars before the epoch", 300000, -1, -300000],
    ["5-second bars", 5000, 12345, 10000],
  ])("%s", (_, tfMs, t, start) => {
    expect(barStart(t, tfMs)).toBe(start);
  });

  it("gives Mondays for weekly bars across a year", () => {
    for (let t = utc("2023-01-01T00:00:00"); t < utc("2024-01-01T00:00:00"); t += 3 * day + 3600000) {
      const start = barStart(t, week);
      expect(new Date(start).getUTCDay()).toBe(1);
      expect(t - start).toBeGreaterThanOrEqual(0);
      expect(t - start).toBeLessThan(week);
    }
  });
});

const candle = (time: number): ChartCandle => ({ time, open: 1, high: 1, low: 1, close: 1, volume: 0, tb: 0, sv: 0, stb: 0 });

describe("candles", () => {
  it("an older page adds only candles strictly older than the first held", () => {
    const held = [candle(300), candle(360), candle(420)];
    const page = [candle(180), candle(240), candle(300), candle(360)];
    expect(olderThanFirst(page, held).map((c) => c.time)).toEqual([180, 240]);
    expect(olderThanFirst([candle(300), candle(360)], held)).toEqual([]);
    expect(olderThanFirst(page, []).length).toBe(4);
  });

  it("takes seconds and zero volumes for absent parts from a live candle", () => {
    expect(toChartCandle({ t: 60000, o: 1, h: 2, l: 0.5, c: 1.5, v: 10, tb: null })).toEqual({
      time: 60, open: 1, high: 2, low: 0.5, close: 1.5, volume: 10, tb: 0, sv: 0, stb: 0,
    });
  });
});

describe("slots for bars without trades", () => {
  const bar = (time: number, close = 10): ChartCandle => ({ time, open: close, high: close, low: close, close, volume: 1, tb: 0, sv: 0, stb: 0 });
  // each candle as its time, a gap slot as "time:close"
  const shape = (candles: readonly ChartCandle[]) => candles.map((c) => (c.gap ? `${c.time}:${c.close}` : c.time));

  it.each([
    ["no hole", 60_000, [0, 60, 120], [0, 60, 120]],
    ["a three-bar outage", 60_000, [0, 240], [0, "60:10", "120:10", "180:10", 240]],
    ["two holes", 300_000, [0, 600, 900, 1800], [0, "300:10", 600, 900, "1200:10", "1500:10", 1800]],
    ["five-second bars", 5_000, [0, 15], [0, "5:10", "10:10", 15]],
  ])("withGaps: %s", (_name, tfMs, times, want) => {
    expect(shape(withGaps(times.map((t) => bar(t)), tfMs))).toEqual(want);
  });

  it("keeps only the first 1500 slots of a longer hole", () => {
    const filled = withGaps([bar(0), bar(60 * 5000)], 60_000);
    expect(filled.length).toBe(1502);
    expect(filled[1500]).toMatchObject({ time: 1500 * 60, gap: true });
    expect(filled[1501].time).toBe(60 * 5000);
  });

  it.each([
    ["inside the last bar", 59_999, [0]],
    ["at the next bar's open", 60_000, [0, "60:7"]],
    ["three bars on", 200_000, [0, "60:7", "120:7", "180:7"]],
  ])("openDueBars: %s", (_name, nowMs, want) => {
    const candles = [bar(0, 7)];
    expect(openDueBars(candles, nowMs, 60_000)).toBe(want.length - 1);
    expect(shape(candles)).toEqual(want);
  });

  it("opens nothing without candles", () => {
    const none: ChartCandle[] = [];
    expect(openDueBars(none, 1e12, 60_000)).toBe(0);
    expect(none).toEqual([]);
  });
});
