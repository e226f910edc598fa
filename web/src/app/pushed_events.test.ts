import { describe, expect, it } from "vitest";
import type { ChartTab } from "../chart/chart_tab";
import type { StatusLine } from "./status_line";
import { listenToPushedEvents } from "./pushed_events";

// Parts that note what reached them; the chart counts only BTCUSDT's trades as the shown view's.
function noted() {
  const log: unknown[][] = [];
  const chart = {
    onFlow: (flow: unknown) => void log.push(["chart flow", flow]),
    countsTrades: (flow: { symbol: string }) => flow.symbol === "BTCUSDT",
    onCandlesFilled: (filled: unknown) => void log.push(["chart filled", filled]),
    onReplayed: (replayed: unknown) => void log.push(["chart replayed", replayed]),
  } as unknown as ChartTab;
  const status = { take: (raw: unknown) => void log.push(["status", raw]) } as unknown as StatusLine;
  const trades = (flow: unknown) => void log.push(["tape flow", flow]);
  const update = { progress: (progress: unknown) => void log.push(["update", progress]) };
  const handlers = new Map<string, (raw: unknown) => void>();
  listenToPushedEvents((event, handler) => handlers.set(event, handler), { chart, status, trades, update });
  return { log, handlers };
}

describe("pushed events", () => {
  it("listen once per event and hand each payload, as read, to the parts it reaches", () => {
    const btc = { symbol: "BTCUSDT", tf_min: 1, group: 1, mask: 1 };
    const eth = { ...btc, symbol: "ETHUSDT" };
    const cases: Array<{ event: string; raw: unknown; want: unknown[][] }> = [
      { event: "health", raw: { streams: [] }, want: [["status", { streams: [] }]] },
      { event: "flow", raw: btc, want: [["chart flow", btc], ["tape flow", btc]] },
      // another view's trades stay off the tape
      { event: "flow", raw: eth, want: [["chart flow", eth]] },
      { event: "flow", raw: null, want: [["chart flow", null]] },
      { event: "candles-filled", raw: { symbol: "BTCUSDT", tfMin: 5 }, want: [["chart filled", { symbol: "BTCUSDT", tfMin: 5 }]] },
      // an empty payload reads as one naming no symbol
      { event: "candles-filled", raw: null, want: [["chart filled", {}]] },
      { event: "replayed", raw: undefined, want: [["chart replayed", {}]] },
      { event: "update-progress", raw: { got: 5, total: 10 }, want: [["update", { got: 5, total: 10 }]] },
      { event: "update-progress", raw: null, want: [["update", {}]] },
    ];
    const { log, handlers } = noted();
    expect([...handlers.keys()]).toEqual(["health", "flow", "candles-filled", "replayed", "update-progress"]);
    for (const { event, raw, want } of cases) {
      handlers.get(event)!(raw);
      expect(log.splice(0), event).toEqual(want);
    }
  });
});
