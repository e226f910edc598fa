import { describe, expect, it } from "vitest";
import { readHealth } from "../shell/status_bar";
import { maskAll, maskPerp } from "../transport/venues";
import { feedSilence } from "./silence_chip";

const now = 1_700_000_000_000;
// src 0 binance:perp, 1 binance:spot, 2 bybit:perp, 11 mexc:spot
const stream = (src: number, state: string, ageMs: number, note = "") =>
  ({ symbol: "X", src, state, note, last_trade_ms: ageMs < 0 ? 0 : now - ageMs, median_gap_ms: 50 });
const snapshot = (...streams: object[]) => readHealth({ ts: now, throttled: [], streams });

describe("feedSilence", () => {
  it.each([
    ["every source silent", [stream(0, "live", 12_400), stream(2, "live", 9_000)], maskAll,
      { text: "no trades 9s", tip: "binance:perp: silent 12s\nbybit:perp: silent 9s" }],
    ["silent, reconnecting and stale together", [stream(0, "live", 6_000), stream(1, "reconnecting", 8_000, "closed"), stream(2, "stale", 50_000, "refused")], maskAll,
      { text: "no trades 6s", tip: "binance:perp: silent 6s\nbinance:spot: reconnecting 8s (closed)\nbybit:perp: stale 50s (refused)" }],
    ["a drop before any trade", [stream(0, "reconnecting", -1)], maskAll, { text: "no trades", tip: "binance:perp: reconnecting" }],
    ["one source still trading", [stream(0, "live", 12_000), stream(2, "live", 100)], maskAll, null],
    ["the trading source is outside the mask", [stream(0, "live", 12_000), stream(1, "live", 100)], maskPerp,
      { text: "no trades 12s", tip: "binance:perp: silent 12s" }],
    ["a source not streamed counts for nothing", [stream(0, "live", 7_000), stream(11, "unsupported", -1)], maskAll,
      { text: "no trades 7s", tip: "binance:perp: silent 7s" }],
    ["a gap under the rule's 5 s", [stream(0, "live", 4_000)], maskAll, null],
    ["still connecting", [stream(0, "connecting", -1)], maskAll, null],
    ["no stream of the symbol", [], maskAll, null],
  ])("%s", (_name, streams, mask, want) => {
    expect(feedSilence(snapshot(...streams), "X", mask, now)).toEqual(want);
  });

  it("reads another symbol's silence as none of this one's", () => {
    expect(feedSilence(snapshot({ ...stream(0, "live", 60_000), symbol: "Y" }), "X", maskAll, now)).toBeNull();
  });
});
