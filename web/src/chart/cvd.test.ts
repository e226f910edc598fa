import { describe, expect, it } from "vitest";
import type { Tab } from "../shell/ui_state";
import type { ChartCandle } from "./candles";
import { accumulateCvd, cvdLabel, cvdSeriesFor, klineDelta, newCvdLine, spotKlineDelta, type CvdAnswer, type CvdView } from "./cvd";

const hour = 3600000;
const t0 = Date.UTC(2024, 4, 1);
const candle = (openMs: number, tb = 6, volume = 10, stb = 0, sv = 0): ChartCandle => ({
  time: openMs / 1000, open: 1, high: 1, low: 1, close: 2, volume, tb, sv, stb,
});
const tab = (extra: Record<string, unknown>): Tab => ({ id: "t", name: "B", symbol: "BTCUSDT", cvdMode: "continuous", ...extra });

describe("accumulateCvd", () => {
  const fourHours = Array.from({ length: 9 }, (_, i) => candle(t0 - 2 * 4 * hour + i * 4 * hour));
  it.each([
    ["session on 4 h restarts at the 00:00 UTC bar", tab({ cvdMode: "session" }), 4 * hour, fourHours.length,
      (i: number) => i + 1, [1, 3, 3, 7, 12, 18, 25, 33, 9]],
    ["continuous sums everything", tab({}), 4 * hour, 4, () => 2, [2, 4, 6, 8]],
    ["manual anchor between bars starts at the next bar", tab({ cvdMode: "manual", cvdAnchor: t0 - 4 * hour - 1 }), 4 * hour, 4,
      () => 1, [Number.NaN, 1, 2, 3]],
    ["a bar without delta shows nothing and keeps the sum", tab({}), 4 * hour, 4, (i: number) => (i === 1 ? Number.NaN : 1),
      [1, Number.NaN, 2, 3]],
  ])("%s", (_name, settings, tfMs, count, delta, want) => {
    const candles = fourHours.slice(0, count).map((c, i) => ({ ...c, time: (t0 - 2 * 4 * hour + i * tfMs) / 1000 }));
    const deltas = candles.map((_, i) => delta(i));
    expect(accumulateCvd({ tab: settings, candles, tfMs, sessionOffsetMs: 0 }, deltas)).toEqual(want);
  });

  it("session with an offset restarts at the shifted day", () => {
    const candles = [0, 1, 2, 3].map((i) => candle(t0 + i * 4 * hour));
    const out = accumulateCvd({ tab: tab({ cvdMode: "session" }), candles, tfMs: 4 * hour, sessionOffsetMs: 8 * hour }, [1, 1, 1, 1]);
    expect(out).toEqual([1, 2, 1, 2]);
  });

  it("rolling 24 h on 1 h is the sum of the last 24 deltas", () => {
    const candles = Array.from({ length: 60 }, (_, i) => candle(t0 + i * hour));
    const deltas = candles.map((_, i) => ((i * 7919) % 13) - 6 + (i === 30 ? Number.NaN : 0));
    const out = accumulateCvd({ tab: tab({ cvdMode: "rolling", cvdWindowH: 24 }), candles, tfMs: hour, sessionOffsetMs: 0 }, deltas);
    const want = deltas.map((d, i) =>
      Number.isNaN(d) ? Number.NaN : deltas.slice(Math.max(0, i - 23), i + 1).filter((x) => !Number.isNaN(x)).reduce((a, b) => a + b, 0));
    expect(out).toEqual(want);
  });
});

describe("kline deltas", () => {
  // [name, candle, perp delta, spot delta]; NaN is a bar without one
  it.each([
    ["a stored candle with taker volume", { ...candle(t0, 6, 10, 1, 4) }, 2, -2],
    ["a stored candle without taker volume", { ...candle(t0, 0, 10, 0, 4) }, Number.NaN, Number.NaN],
    ["a live bar of sells only", { ...candle(t0, 0, 10, 0, 4), counted: true }, -10, -4],
    ["a live bar without spot trades", { ...candle(t0, 3, 10, 0, 0), counted: true }, -4, Number.NaN],
    ["a live bar without a trade yet", { ...candle(t0, 0, 0, 0, 0), counted: true }, 0, Number.NaN],
  ])("%s", (_name, bar, perp, spot) => {
    expect([klineDelta([bar], false)[0], spotKlineDelta([bar], false)[0]]).toEqual([perp, spot]);
    // in USD, times the close (2)
    expect(klineDelta([bar], true)[0]).toEqual(perp * 2);
  });
});

describe("line labels", () => {
  it.each([
    ["perp", 21845, "CVD perp (8 venues)"],
    ["spot", 43690, "CVD spot (7 venues)"],
    ["all", 65535, "CVD all (15 markets)"],
    ["custom", 8, "CVD custom (1 market)"],
    ["custom", 1 << 11, "CVD custom (0 markets)"],
    ["", 3, "CVD custom (2 markets)"],
  ])("a %s line of mask %d reads %s", (role, mask, want) => expect(cvdLabel(role, mask)).toBe(want));
});

// A view of four hourly candles whose tick buffer starts at the third.
function view(answer: CvdAnswer, extra: Partial<CvdView> & { fail?: boolean } = {}): { v: CvdView; calls: unknown[][] } {
  const calls: unknown[][] = [];
  const candles = [0, 1, 2, 3].map((i) => candle(t0 + i * hour, 6, 10, 3, 4));
  const v: CvdView = {
    tab: tab({}), symbol: "BTCUSDT", candles, tfMin: 60, tfMs: hour, subMinute: false, sessionOffsetMs: 0,
    buffer: { bufferStart: 0, liveStart: 0 }, now: () => t0 + 4 * hour,
    api: {
      cvd: async (...args: unknown[]) => {
        calls.push(args);
        if (extra.fail) throw new Error("BTCUSDT is not on the watchlist");
        return answer;
      },
    },
    ...extra,
  };
  return { v, calls };
}
const answer = {
  t: [t0 + 2 * hour, t0 + 3 * hour],
  delta: { all: [100, 100], "binance:perp": [10, 20], "bybit:spot": [1, 2], "okx:perp": [5, 5] },
  buffer_start: t0 + 2 * hour,
};

describe("cvdSeriesFor", () => {
  it("sums each line's sources in the buffer and falls back to the Binance klines before it", async () => {
    const { v, calls } = view(answer);
    const lines = [newCvdLine("perp", "perp"), { ...newCvdLine("bs", "custom"), mask: 8 }, newCvdLine("all", "all"),
      { ...newCvdLine("u", "all"), values: "usd" }];
    const out = await cvdSeriesFor(v, lines, () => true);
    // kline delta 2 × 6 − 10 = 2, spot 2 × 3 − 4 = 2 (× close 2 in USD)
    expect(out?.get("perp")).toEqual([2, 4, 19, 44]);
    expect(out?.get("bs")).toEqual([Number.NaN, Number.NaN, 1, 3]);
    expect(out?.get("all")).toEqual([4, 8, 24, 51]);
    expect(out?.get("u")).toEqual([8, 16, 32, 59]);
    // one request per unit, always every source
    expect(calls.map((call) => [call[6], call[7]])).toEqual([[false, 65535], [true, 65535]]);
    expect(v.buffer.bufferStart).toBe(t0 + 2 * hour);
  });

  it.each([
    ["a rejecting request", { fail: true }, (): boolean => true],
    ["the view gone meanwhile", {}, (): boolean => false],
  ])("%s gives nothing", async (_name, extra, alive) => {
    const { v } = view(answer, extra);
    expect(await cvdSeriesFor(v, [newCvdLine("a", "all")], alive)).toBeNull();
  });

  it("a sub-minute view asks nothing and uses the klines", async () => {
    const { v, calls } = view(answer, { subMinute: true, tfMin: 0.25 });
    const out = await cvdSeriesFor(v, [newCvdLine("p", "perp")], () => true);
    expect(calls).toEqual([]);
    expect(out?.get("p")).toEqual([2, 4, 6, 8]);
  });

  it("keeps kline values before the live start even inside the buffer", async () => {
    const { v } = view(answer, { buffer: { bufferStart: 0, liveStart: t0 + 3 * hour + 1 } });
    const out = await cvdSeriesFor(v, [newCvdLine("p", "perp")], () => true);
    expect(out?.get("p")).toEqual([2, 4, 6, 31]);
  });
});
