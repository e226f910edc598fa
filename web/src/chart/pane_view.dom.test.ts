// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import type { ChartCandle } from "./candles";
import type { PaneCfg } from "./pane_config";
import type { PaneHost } from "./pane_types";

// A chart that keeps the series on it; nothing is drawn.
vi.mock("lightweight-charts", async (original) => {
  const add = (onChart: Set<object>) => () => {
    const api = { setData: () => {}, applyOptions: () => {}, options: () => ({ visible: true }), createPriceLine: () => {} };
    onChart.add(api);
    return api;
  };
  const scale = { applyOptions: () => {}, options: () => ({ visible: false, autoScale: true, mode: 0 }), width: () => 60 };
  return {
    ...(await original<typeof import("lightweight-charts")>()),
    createChart: () => {
      const onChart = new Set<object>();
      return {
        onChart, addLineSeries: add(onChart), addHistogramSeries: add(onChart), addCandlestickSeries: add(onChart),
        removeSeries: (api: object) => onChart.delete(api),
        timeScale: () => ({ ...scale, subscribeVisibleLogicalRangeChange: () => {}, subscribeSizeChange: () => {}, setVisibleLogicalRange: () => {} }),
        priceScale: () => scale, resize: () => {}, remove: () => {}, clearCrosshairPosition: () => {},
      };
    },
  };
});

const { PaneView } = await import("./pane_view");

const t0 = Date.UTC(2024, 4, 1);
const candles: ChartCandle[] = [0, 1, 2].map((i) => ({
  time: (t0 + i * 300000) / 1000, open: 1, high: 2, low: 1, close: 2, volume: 10, tb: 6, sv: 0, stb: 0,
}));

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((yes, no) => ((resolve = yes), (reject = no)));
  return { promise, resolve, reject };
}

function fundingPane() {
  const answers: Array<ReturnType<typeof deferred<unknown>>> = [];
  const view = {
    symbol: "BTCUSDT", candles, tfMs: 300000, tfMin: 5, alive: true, paneStack: { active: null, syncScaleWidths: () => {} },
    api: { fundingCurve: () => (answers.push(deferred()), answers[answers.length - 1].promise) },
    chartOptions: () => ({ localization: {} }), color: () => "#35c0d8", visibleRange: () => null,
    whenIdle: () => {},
  } as unknown as PaneHost;
  const pane = new PaneView(view, { id: "f1", kind: "funding", h: 130 } as PaneCfg);
  const onChart = (pane.chart as unknown as { onChart: Set<object> }).onChart;
  return { pane, answers, onChart };
}

const curve = (rate: number) => [[t0 - 60000, rate]];
const shown = (pane: InstanceType<typeof PaneView>) => pane.series.map((entry) => [...entry.values.values()]);

describe("pane rebuilds", () => {
  it("keep the series shown until the new answer comes, then replace them", async () => {
    const { pane, answers, onChart } = fundingPane();
    const first = pane.build();
    answers[0].resolve(curve(0.01));
    await first;
    expect(shown(pane)).toEqual([[0.01, 0.01, 0.01]]);

    const second = pane.build();
    await Promise.resolve();
    expect(shown(pane)).toEqual([[0.01, 0.01, 0.01]]);
    expect(onChart.size).toBe(1);
    answers[1].resolve(curve(0.02));
    await second;
    expect(shown(pane)).toEqual([[0.02, 0.02, 0.02]]);
    expect(onChart.size).toBe(1);
    pane.destroy();
  });

  it("drop an older build's answer and clear the pane when the newest build ends with nothing", async () => {
    const { pane, answers, onChart } = fundingPane();
    const first = pane.build();
    answers[0].resolve(curve(0.01));
    await first;

    const stale = pane.build();
    const newest = pane.build();
    answers[1].resolve(curve(0.03));
    await stale;
    expect(shown(pane)).toEqual([[0.01, 0.01, 0.01]]);
    answers[2].reject(new Error("BTCUSDT is not on the watchlist"));
    await newest;
    expect(pane.series).toEqual([]);
    expect(onChart.size).toBe(0);
    expect(pane.title).toBe("Funding rate unavailable");
    pane.destroy();
  });
});
