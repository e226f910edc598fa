// @vitest-environment happy-dom
// The chart tab's answers to the back end's events: when a view built from stored candles alone is built again.
import { describe, expect, it } from "vitest";
import { readHealth } from "../shell/status_bar";
import { ChartTab, type ChartTabApi } from "./chart_tab";
import type { ChartView } from "./chart_view";
import { mainCvdKind, signalKind } from "./layer_kinds";

function tabWith(view: Partial<ChartView>) {
  let reloads = 0;
  const tab = new ChartTab({
    api: {} as ChartTabApi,
    saveSoon: () => {},
    doc: () => ({ chartStyle: {}, tz: "UTC" }),
    reload: () => void reloads++,
  });
  tab.view = { symbol: "BTCUSDT", tfMin: 5, partialCandles: true, destroyed: false, ...view } as ChartView;
  return { tab, reloads: () => reloads };
}

const health = (...states: Array<[symbol: string, state: string]>) =>
  readHealth({ streams: states.map(([symbol, state], src) => ({ symbol, src, state, note: "" })), throttled: [] });

describe("a view of stored candles alone", () => {
  it("is built again when its symbol's streams are all live after they were not", () => {
    const { tab, reloads } = tabWith({});
    tab.onHealth(health(["BTCUSDT", "live"], ["BTCUSDT", "live"]));
    expect(reloads()).toBe(0);
    tab.onHealth(health(["BTCUSDT", "stale"], ["BTCUSDT", "live"]));
    tab.onHealth(health(["BTCUSDT", "live"], ["BTCUSDT", "unsupported"], ["ETHUSDT", "stale"]));
    expect(reloads()).toBe(1);
    tab.onHealth(health(["BTCUSDT", "live"]));
    expect(reloads()).toBe(1);
  });

  it("a complete view, or streams of another symbol, build nothing again", () => {
    const complete = tabWith({ partialCandles: false });
    complete.tab.onHealth(health(["BTCUSDT", "stale"]));
    complete.tab.onHealth(health(["BTCUSDT", "live"]));
    expect(complete.reloads()).toBe(0);
    const other = tabWith({});
    other.tab.onHealth(health(["ETHUSDT", "stale"], ["BTCUSDT", "live"]));
    other.tab.onHealth(health(["ETHUSDT", "live"], ["BTCUSDT", "live"]));
    expect(other.reloads()).toBe(0);
  });

  it("is built again on candles-filled for its own symbol and timeframe only", () => {
    const { tab, reloads } = tabWith({});
    tab.onCandlesFilled({ symbol: "BTCUSDT", tfMin: 15 });
    tab.onCandlesFilled({ symbol: "ETHUSDT", tfMin: 5 });
    expect(reloads()).toBe(0);
    tab.onCandlesFilled({ symbol: "BTCUSDT", tfMin: 5 });
    expect(reloads()).toBe(1);
  });
});

describe("a replay of stored trades", () => {
  function replayedView() {
    const calls: string[] = [];
    const layers = new Map<unknown, unknown>([
      [signalKind, { refresh: () => calls.push("signals") }],
      [mainCvdKind, { rebuild: () => calls.push("main cvd") }],
    ]);
    const view = {
      symbol: "BTCUSDT", subMinute: false,
      fpMode: { feed: { forgetCover: () => calls.push("cover") }, fetchFootprint: async (force: boolean) => void calls.push(`footprint ${force}`) },
      panes: ["cvd", "delta", "oi"].map((kind) => ({ build: async () => void calls.push(`pane ${kind}`) })),
      layerOf: (kind: unknown) => layers.get(kind),
      overlay: { schedule: () => calls.push("overlay") },
    };
    return { ...tabWith(view as unknown as Partial<ChartView>), calls };
  }

  it("of the shown symbol builds the footprint, every pane and the main chart's CVD lines again; of another, nothing", () => {
    for (const [symbol, want] of [
      ["ETHUSDT", []],
      ["BTCUSDT", ["cover", "footprint true", "signals", "pane cvd", "pane delta", "pane oi", "main cvd", "overlay"]],
    ] as const) {
      const { tab, calls } = replayedView();
      tab.onReplayed({ symbol });
      expect(calls).toEqual(want);
    }
  });
});
