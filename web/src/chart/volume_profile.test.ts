import { describe, expect, it } from "vitest";
import type { ChartCandle } from "./candles";
import { daySessions, profileFromCandles, rowTicks, tpoFromCandles } from "./volume_profile";

const candle = (timeS: number, low: number, high: number, volume = 0, tb = 0): ChartCandle =>
  ({ time: timeS, open: low, high, low, close: high, volume, tb, sv: 0, stb: 0 });

describe("profileFromCandles", () => {
  it("puts the whole volume of a candle without range in its one row", () => {
    const profile = profileFromCandles([candle(0, 100.5, 100.5, 8, 6)], 1)!;
    expect(profile.rows).toEqual([{ g: 100, bid: 2, ask: 6 }]);
    expect(profile).toMatchObject({ poc: 100, vah: 100, val: 100, total: 8 });
  });

  it("splits a candle without taker-buy volume half and half, in proportion to its range in each row", () => {
    const profile = profileFromCandles([candle(0, 10, 12, 4)], 1)!;
    // rows 10 and 11 take one half of the range each; row 12 only touches the high
    expect(profile.rows).toEqual([{ g: 10, bid: 1, ask: 1 }, { g: 11, bid: 1, ask: 1 }]);
  });

  it("grows the value area downwards two rows at a time when the POC is the top row", () => {
    const candles = [9, 8, 7, 6, 5, 4, 3, 2, 1, 1].map((volume, i) => candle(i * 60, 20 - i + 0.5, 20 - i + 0.5, volume));
    const profile = profileFromCandles(candles, 1)!;
    expect(profile.poc).toBe(20);
    expect(profile.vah).toBe(20);
    // 9, then 8+7, then 6+5 reach 35 of 46 x 0.7 = 32.2
    expect(profile.val).toBe(16);
  });

  it("grows upwards on a tie and stops at the last row", () => {
    const candles = [1, 1, 5, 1, 1].map((volume, i) => candle(i * 60, i + 0.5, i + 0.5, volume));
    expect(profileFromCandles(candles, 1, 0.7)).toMatchObject({ poc: 2, vah: 4, val: 2 });
    expect(profileFromCandles([], 1)).toBeNull();
  });
});

describe("tpoFromCandles", () => {
  const halfHour = 1800000;
  it("gives a 5-minute day at most 48 letters and marks every row a candle spans", () => {
    const day = Array.from({ length: 288 }, (_, i) => candle(i * 300, 100, 101));
    const tpo = tpoFromCandles(day, 1, halfHour)!;
    expect(tpo.rows.map((row) => row.g)).toEqual([100, 101]);
    expect(tpo.rows[0].ls).toEqual(Array.from({ length: 48 }, (_, i) => i));
  });

  it("gives hourly letters on an hour chart and ignores candles past letter 51", () => {
    const hours = Array.from({ length: 60 }, (_, i) => candle(i * 3600, 100 + (i % 3), 100 + (i % 3)));
    const tpo = tpoFromCandles(hours, 1, Math.max(3600000, halfHour))!;
    expect(tpo.rows.map((row) => row.ls.length)).toEqual([18, 17, 17]);
    expect(Math.max(...tpo.rows.flatMap((row) => row.ls))).toBe(51);
    expect(tpo).toMatchObject({ poc: 100, vaLo: 100, vaHi: 102 });
  });

  it("marks no letter for a bar without a trade", () => {
    const bars = [candle(0, 100, 100), { ...candle(1800, 100, 100), gap: true as const }, candle(3600, 101, 101)];
    expect(tpoFromCandles(bars, 1, halfHour)!.rows).toEqual([{ g: 100, ls: [0] }, { g: 101, ls: [2] }]);
  });
});

describe("daySessions and rowTicks", () => {
  it("cuts the bars around the visible ones at the session offset's day edge", () => {
    const hour = 3600000;
    const candles = Array.from({ length: 48 }, (_, i) => candle((i * hour) / 1000, 1, 2));
    const sessions = daySessions(candles, [20, 30], hour, 2 * hour);
    expect(sessions.map((s) => [s.start / hour, s.end / hour, s.cs.length])).toEqual([[19, 26, 7], [26, 32, 6]]);
  });

  it("keeps TPO rows 11 px and other rows 5 px high, never under the tab's multiple", () => {
    expect([rowTicks(2, 1, true), rowTicks(2, 1, false), rowTicks(2, 4, false), rowTicks(null, 1, false), rowTicks(0, 1, false)])
      .toEqual([6, 3, 4, 5, 500]);
  });
});
