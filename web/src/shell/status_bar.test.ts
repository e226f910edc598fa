import { describe, expect, it } from "vitest";
import { clockText, readHealth, silentStream, staleStreams, staleTooltip, statusTexts } from "./status_bar";

describe("status texts", () => {
  it("counts live streams of the active symbol, leaving out unsupported ones", () => {
    const snap = readHealth({
      streams: [
        { symbol: "BTCUSDT", src: 0, state: "live", note: "" },
        { symbol: "BTCUSDT", src: 3, state: "unsupported", note: "" },
        { symbol: "ETHUSDT", src: 0, state: "stale", note: "" },
      ],
      throttled: [],
    });
    expect(statusTexts(snap, "BTCUSDT")).toEqual(["streams 1/1 live", "rate limits ok"]);
  });

  it("names throttled venues and counts stale streams", () => {
    const snap = readHealth({
      streams: [
        { symbol: "X", src: 1, state: "stale", note: "no trades for 60 s" },
        { symbol: "X", src: 2, state: "live", note: "" },
      ],
      throttled: [{ exchange: "binance", throttled: true }, { exchange: "okx", throttled: false }, { exchange: "bybit", throttled: true }],
    });
    expect(statusTexts(snap, "X")).toEqual(["streams 1/2 live", "throttled: binance, bybit", "1 stale stream(s)"]);
    expect(staleTooltip(staleStreams(snap, "X"))).toBe("1: no trades for 60 s");
  });

  it("says while the market store is losing trades, how many and why, and nothing once it writes again", () => {
    const losing = { state: "losing trades", reason: "a batch of 40 trades was not stored: database or disk is full", trades_lost: 40, since: 1 };
    expect(statusTexts(readHealth({ streams: [], throttled: [], store: losing }), "X")).toEqual([
      "streams 0/0 live",
      "rate limits ok",
      "market store losing trades (40 lost): a batch of 40 trades was not stored: database or disk is full",
    ]);
    const writing = { state: "writing", reason: "", trades_lost: 40, since: null };
    expect(statusTexts(readHealth({ streams: [], throttled: [], store: writing }), "X")).toEqual(["streams 0/0 live", "rate limits ok"]);
  });

  const now = 1_700_000_000_000;
  const stream = (medianGapMs: number | null, age: number, state = "live") => ({
    symbol: "X", src: 0, state, note: "", lastTradeMs: now - age, medianGapMs,
  });
  it.each([
    [50, 4_000, false], [50, 6_000, true], [50, 25_000, true],
    [2_000, 6_000, false], [2_000, 19_999, false], [2_000, 20_000, true],
    [6_000, 25_000, false], [6_000, 600_000, false],
    [null, 600_000, false],
  ])("a stream whose usual gap is %s ms, its last trade %i ms old, is silent: %s", (gap, age, silent) => {
    expect(silentStream(stream(gap, age), now)).toBe(silent);
  });

  it("counts silent streams out of the live ones, and a stream that is not live is never silent", () => {
    expect(silentStream(stream(50, 60_000, "reconnecting"), now)).toBe(false);
    const snap = readHealth({
      ts: now,
      streams: [
        { symbol: "X", src: 0, state: "live", note: "", last_trade_ms: now - 12_000, median_gap_ms: 40 },
        { symbol: "X", src: 2, state: "live", note: "", last_trade_ms: now - 100, median_gap_ms: 40 },
      ],
      throttled: [],
    });
    expect(statusTexts(snap, "X")).toEqual(["streams 1/2 live", "rate limits ok", "1 silent stream(s)"]);
    expect(statusTexts(snap, "X", now - 10_000)).toEqual(["streams 2/2 live", "rate limits ok"]);
  });

  it("a malformed snapshot gives an empty bar instead of an error", () => {
    expect(statusTexts(readHealth("nonsense"), "X")).toEqual(["streams 0/0 live", "rate limits ok"]);
    expect(statusTexts(readHealth({ streams: [null, 3], throttled: "x" }), "X")).toEqual(["streams 0/0 live", "rate limits ok"]);
  });
});

describe("clock", () => {
  const noon = new Date("2026-03-04T12:34:56Z");
  it("formats in the named zone", () => {
    expect(clockText(noon, "UTC")).toBe("Wed 12:34:56 UTC");
  });
  it("falls back to UTC for a zone the formatter refuses", () => {
    expect(clockText(noon, "Not/AZone")).toBe("12:34:56 UTC");
  });
});
