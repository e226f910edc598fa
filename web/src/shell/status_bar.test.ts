import { describe, expect, it } from "vitest";
import { clockText, readHealth, staleStreams, staleTooltip, statusTexts } from "./status_bar";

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
